/*
 * Shows log lines that may come from other threads as rows of a list, in the order they were
 * written. AddLine and SetProgressText wrap their text in a Write and pass it to Queue, which
 * applies it at once on the GUI thread or posts it there; Apply then changes the list. LogPane
 * hands out the current pane through an atomic pointer that the constructor sets and the
 * destructor clears. The count of pending writes keeps a direct GUI write from overtaking posted
 * ones.
 */
#include "views/PaneLog.h"

#include "artwork/ArtworkLists.h"
#include "views/PaneHost.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "views/CaptionBar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

#include <atomic>

namespace {
std::atomic<CPaneLog*> s_pLogPane{nullptr};
}

CPaneLog* LogPane()
{
    return s_pLogPane;
}

CPaneLog::CPaneLog(QWidget* pParent) : CPane(pParent)
{
    setObjectName(QStringLiteral("PaneLog"));
    hide();

    m_lvwLog = new QTreeWidget(this);
    m_lvwLog->setObjectName(QStringLiteral("LogList"));
    m_lvwLog->setRootIsDecorated(false);
    m_lvwLog->setUniformRowHeights(true);
    m_lvwLog->setItemsExpandable(false);
    m_lvwLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvwLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvwLog->setColumnCount(3);
    m_lvwLog->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Progress"),
                               QStringLiteral("Description")});
    m_lvwLog->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lvwLog->header()->setStretchLastSection(true);
    QPalette pal = m_lvwLog->palette();
    pal.setColor(QPalette::Base, TreeBackColour());
    m_lvwLog->setPalette(pal);
    if (const QFont* pFont = PaneHost().ListFont())
        m_lvwLog->setFont(*pFont);
    SetColumnWidths();

    m_pCaption = new CCaptionBar(this);
    m_pCaption->setObjectName(QStringLiteral("LogCaption"));
    m_pCaption->SetText("Activity Log");
    if (Core().m_bSkinActive) {
        m_pCaption->SetBackColour(SelectedBackColour());
        m_pCaption->SetTextColour(SelectedTextColour());
    }
    m_pCaption->SetImageList(&SharedIcons());
    m_pCaption->SetImageIndex(22);

    // Published last, so a thread that gets the pane from LogPane finds the list and the caption
    // already made.
    s_pLogPane = this;
}

CPaneLog::~CPaneLog()
{
    CPaneLog* pSelf = this;
    // Clears the pointer only if it still names this pane, so a newer pane that has registered
    // meanwhile stays reachable.
    s_pLogPane.compare_exchange_strong(pSelf, nullptr);
}

void CPaneLog::OnActivate(int nShow)
{
    PaneHost().EnableButton(ID_FILE_SAVE, true);
    PaneHost().EnableButton(ID_VIEW_ICONS, false);
    PaneHost().EnableButton(ID_VIEW_TILES, false);
    PaneHost().EnableButton(ID_VIEW_DETAILS, false);
    CPane::OnActivate(nShow);
}

void CPaneLog::Refresh()
{
    m_pCaption->repaint();
    m_lvwLog->viewport()->repaint();
}

void CPaneLog::Reset(unsigned nFlags)
{
    RedrawLock::Guard guard(m_lockRedraw);
    // Bit 0 set keeps the rows; flags of 0 or 2, for example, empty the list.
    if (!(nFlags & 1))
        m_lvwLog->clear();
}

void CPaneLog::AddLine(const std::string& strLine)
{
    Queue({true, strLine});
}

void CPaneLog::SetProgressText(const std::string& strText)
{
    Queue({false, strText});
}

void CPaneLog::Queue(Write write)
{
    // On the GUI thread a write goes straight to the list unless writes of
    // other threads are still on their way.
    if (QThread::currentThread() == thread() && m_nPending == 0) {
        Apply(write);
        m_lvwLog->viewport()->update();
        return;
    }
    // Counted before the call is posted, so a GUI write that follows sees it and queues behind
    // instead of being applied first.
    ++m_nPending;
    QMetaObject::invokeMethod(
        this,
        [this, write = std::move(write)] {
            --m_nPending;
            Apply(write);
            m_lvwLog->viewport()->update();
        },
        Qt::QueuedConnection);
}

void CPaneLog::Flush()
{
    // Runs the queued calls of this pane now, in posting order, without waiting for the event
    // loop; other calls queued to the pane run along with the writes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CPaneLog::Apply(const Write& write)
{
    if (write.bNewLine) {
        auto* pItem = new QTreeWidgetItem(m_lvwLog);
        int nColumn = 0;
        std::size_t nStart = 0;
        const std::string& s = write.strText;
        // Example: "10:15\t\tScan" has an empty middle piece, so "10:15" goes to column 0 and
        // "Scan" to column 1, not 2. Text after the third piece is dropped. Without a further TAB
        // the piece runs to the end of the string, which puts nStart past the size and ends the
        // loop.
        while (nStart <= s.size() && nColumn < 3) {
            std::size_t nTab = s.find('\t', nStart);
            if (nTab == std::string::npos)
                nTab = s.size();
            if (nTab > nStart)
                pItem->setText(nColumn++, QString::fromStdString(s.substr(nStart, nTab - nStart)));
            nStart = nTab + 1;
        }
        m_lvwLog->scrollToItem(pItem);
    } else {
        // Progress text for an empty list, such as after a Reset, is dropped.
        const int nCount = m_lvwLog->topLevelItemCount();
        if (nCount > 0)
            m_lvwLog->topLevelItem(nCount - 1)->setText(1, QString::fromStdString(write.strText));
    }
}

void CPaneLog::SetColumnWidths()
{
    m_lvwLog->setColumnWidth(0, 100);
    m_lvwLog->setColumnWidth(1, 75);
}

void CPaneLog::resizeEvent(QResizeEvent* pEvent)
{
    CPane::resizeEvent(pEvent);
    const int cx = pEvent->size().width();
    const int cy = pEvent->size().height();
    if (cx == 0 || cy == 0)
        return;
    m_pCaption->setGeometry(0, 0, cx, 33);
    m_lvwLog->setGeometry(0, 33, cx, cy - 33);
    SetColumnWidths();
}
