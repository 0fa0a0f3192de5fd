#pragma once
// Tests that need something of the machine (a Secret Service, root, the devbackend, the built
// command-line tool) and do not find it skip with a clear message, and the test program then ends
// with the skip exit code, which CTest reports as "Skipped" (SKIP_RETURN_CODE, set by
// zarvo_add_test), not as passed. A failure elsewhere in the program keeps its failing exit code.
// scripts/ctest-all fails on any skipped test when CI is set.
//
//   ZARVO_SKIP_MISSING("needs root");      instead of QSKIP, for a missing requirement
//   ZARVO_TEST_GUILESS_MAIN(TestClass)     instead of QTEST_GUILESS_MAIN
#include <QByteArray>
#include <QCoreApplication>
#include <QTest>

#include <cstdio>

#ifndef ZARVO_TEST_SKIP_EXIT_CODE
#error "ZARVO_TEST_SKIP_EXIT_CODE comes from zarvo_add_test (cmake/ZarvoHelpers.cmake)"
#endif

namespace zarvo::testing {

inline constexpr int kSkipExitCode = ZARVO_TEST_SKIP_EXIT_CODE;

inline bool &requirementMissing()
{
    static bool missing = false;
    return missing;
}

inline void noteMissingRequirement(const char *what)
{
    requirementMissing() = true;
    std::fprintf(stderr, "SKIPPED (missing requirement): %s\n", what);
    std::fflush(stderr);
}

// QtTest's result (the number of failures) unless everything passed while a requirement was
// missing: then the skip exit code.
inline int skipAwareExitCode(int qtestResult)
{
    return qtestResult == 0 && requirementMissing() ? kSkipExitCode : qtestResult;
}

}  // namespace zarvo::testing

#define ZARVO_SKIP_MISSING(reason)                                                   \
    do {                                                                             \
        const QByteArray zarvoSkipReason_(reason);                                   \
        zarvo::testing::noteMissingRequirement(zarvoSkipReason_.constData());        \
        QSKIP(zarvoSkipReason_.constData());                                         \
    } while (false)

#define ZARVO_TEST_GUILESS_MAIN(TestObject)                                          \
    int main(int argc, char *argv[])                                                 \
    {                                                                                \
        QCoreApplication app(argc, argv);                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                     \
        TestObject tc;                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                   \
        return zarvo::testing::skipAwareExitCode(QTest::qExec(&tc, argc, argv));     \
    }
