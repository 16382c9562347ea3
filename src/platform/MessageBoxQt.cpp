/*
 * Answers message box requests with a modal QMessageBox on the GUI thread. Install makes Handle
 * the current handler; Handle falls back to stderr without a QApplication, shows the box directly
 * on the GUI thread, and from another thread queues it there and waits for the answer. The owner
 * and the saved previous handler share one lock, which is held neither while a box is open nor
 * while handlers are swapped.
 */
#include "platform/MessageBoxQt.h"

#include "platform/MessageBox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace MessageBoxQt {

namespace {

std::mutex g_lock;
// Turns null by itself when the widget is destroyed, so later boxes simply have no owner.
QPointer<QWidget> g_pOwner;
MessageBox::Handler g_prevHandler;
bool g_bInstalled = false;

int ShowOnGuiThread(const MessageBox::Request& request)
{
    QWidget* pOwner;
    {
        // Released before exec(), or SetOwner would block for as long as the box stays open.
        std::lock_guard<std::mutex> lock(g_lock);
        pOwner = g_pOwner.data();
    }
    QMessageBox box(pOwner);
    box.setWindowTitle(QString::fromStdString(request.strCaption));
    box.setText(QString::fromStdString(request.strText));
    // For a type of 0x34 the high digit 0x30 picks the warning icon and the low digit 4 the Yes
    // and No buttons.
    const unsigned nIcon = request.nType & 0xF0u;
    if (nIcon == MessageBox::MB_ICONSTOP)
        box.setIcon(QMessageBox::Critical);
    else if (nIcon == MessageBox::MB_ICONEXCLAMATION)
        box.setIcon(QMessageBox::Warning);
    else
        box.setIcon(QMessageBox::NoIcon);
    if ((request.nType & 0x0Fu) == MessageBox::MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setWindowModality(pOwner ? Qt::WindowModal : Qt::ApplicationModal);
    const int nButton = box.exec();
    if (nButton == QMessageBox::Yes)
        return MessageBox::IDYES;
    if (nButton == QMessageBox::No)
        return MessageBox::IDNO;
    return MessageBox::IDOK;
}

int Handle(const MessageBox::Request& request)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(pApp))
        return MessageBox::StderrHandler(request);
    if (QThread::currentThread() == pApp->thread())
        return ShowOnGuiThread(request);
    // From a worker: the box opens on the GUI thread and the worker waits.
    // The request and the answer cross under a lock of our own rather than
    // through Qt's blocking call, whose wait a race detector cannot see.
    struct Exchange {
        std::mutex cs;
        std::condition_variable cv;
        MessageBox::Request request;
        int nResult = MessageBox::IDOK;
        bool bDone = false;
    };
    // Shared by both sides, because the worker may return while the GUI thread is still leaving
    // its lambda.
    auto pExchange = std::make_shared<Exchange>();
    {
        std::lock_guard<std::mutex> lock(pExchange->cs);
        pExchange->request = request;
    }
    QMetaObject::invokeMethod(
        pApp,
        [pExchange] {
            MessageBox::Request shown;
            {
                std::lock_guard<std::mutex> lock(pExchange->cs);
                shown = pExchange->request;
            }
            const int nResult = ShowOnGuiThread(shown);
            std::lock_guard<std::mutex> lock(pExchange->cs);
            pExchange->nResult = nResult;
            pExchange->bDone = true;
            pExchange->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(pExchange->cs);
    // The flag covers an answer that came before the wait began, and false wake-ups.
    pExchange->cv.wait(lock, [&] { return pExchange->bDone; });
    return pExchange->nResult;
}

} // namespace

void Install(QWidget* pOwner)
{
    SetOwner(pOwner);
    MessageBox::Handler prev = MessageBox::SetHandler(Handle);
    std::lock_guard<std::mutex> lock(g_lock);
    // On a second Install prev is Handle itself; keeping the first one lets Uninstall restore the
    // real predecessor.
    if (!g_bInstalled) {
        g_prevHandler = std::move(prev);
        g_bInstalled = true;
    }
}

void SetOwner(QWidget* pOwner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_pOwner = pOwner;
}

void Uninstall()
{
    MessageBox::Handler prev;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_bInstalled)
            return;
        g_bInstalled = false;
        prev = std::move(g_prevHandler);
        g_pOwner = nullptr;
    }
    MessageBox::SetHandler(std::move(prev));
}

} // namespace MessageBoxQt
