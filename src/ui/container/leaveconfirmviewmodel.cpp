#include "ui/container/leaveconfirmviewmodel.h"

#include "app/networks/switching.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"

#include <QPointer>

namespace zarvo {

LeaveConfirmViewModel::LeaveConfirmViewModel(QObject *parent) : QObject(parent) {}

void LeaveConfirmViewModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit changed();
}

bool LeaveConfirmViewModel::armed() const { return isLeaveConfirmation(m_text); }

QString LeaveConfirmViewModel::title() const { return getString(QStringLiteral("leave_this_zarvo_network")) + QLatin1Char('?'); }

void LeaveConfirmViewModel::open()
{
    m_shown = true;
    m_text.clear();
    m_failureText.clear();
    emit changed();
}

void LeaveConfirmViewModel::cancel()
{
    if (m_leaving)
        return;
    m_shown = false;
    emit closed(false);
}

void LeaveConfirmViewModel::confirm() { confirmAsync(); }

QCoro::Task<void> LeaveConfirmViewModel::confirmAsync()
{
    if (!armed() || m_leaving)
        co_return;
    QPointer<LeaveConfirmViewModel> self(this);
    m_leaving = true;
    m_failureText.clear();
    emit changed();
    // The task is made in its own statement: GCC 12 destroys a lambda temporary twice when it
    // sits inside a co_await expression.
    auto leaving = leaveCurrentNetwork([self](const LeaveResult &removal) {
        if (self && self->m_shown)
            Elements::instance().showSnackBar(removal.message());
    });
    const LeaveResult result = co_await std::move(leaving);
    if (!self)
        co_return;
    m_leaving = false;
    if (!result.localDone) {
        // The dialog cannot be dismissed: rather than ending silently, say so and offer the
        // actions again.
        m_failureText = result.failureText();
        emit changed();
        co_return;
    }
    emit changed();
    if (m_shown) {
        m_shown = false;
        emit closed(true);
        emit leftToOnboarding();
    }
}

}  // namespace zarvo
