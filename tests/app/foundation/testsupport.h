#pragma once

#include <qcoro/qcorotask.h>

namespace zarvo::test {

// Runs a task to completion (the fakes complete without waiting).
template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

}  // namespace zarvo::test
