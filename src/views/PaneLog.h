#pragma once
// The activity log pane: a three-column list (time, progress, description)
// under a caption bar. Lines arrive from any thread and reach the list in
// the order they were written, on the GUI thread.

#include "views/Pane.h"

#include <atomic>
#include <string>

class QTreeWidget;
class CCaptionBar;

class CPaneLog : public CPane {
    Q_OBJECT
public:
    explicit CPaneLog(QWidget* pParent);
    ~CPaneLog() override;

    void OnActivate(int nShow) override;
    void Refresh() override;
    void Reset(unsigned nFlags) override;

    // Thread-safe. A new row from a line text "time\tprogress\tdescription":
    // split at TABs, empty pieces skipped, piece i into column i.
    void AddLine(const std::string& strLine);
    // Thread-safe. Column 1 of the row most recently added.
    void SetProgressText(const std::string& strText);

    // Carries out the writes still queued for this pane; GUI thread only.
    void Flush();

    QTreeWidget* m_lvwLog = nullptr;
    CCaptionBar* m_pCaption = nullptr;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    struct Write {
        bool bNewLine;
        std::string strText;
    };
    void Queue(Write write);
    void Apply(const Write& write);
    void SetColumnWidths();

    // Writes posted to the GUI thread and not yet carried out. Each write
    // is its own queued call, so it keeps its place among the other calls
    // a worker hands to the GUI thread (a pane reset, for one).
    std::atomic<int> m_nPending{0};
};

// The pane the log functions write to; null until it exists.
CPaneLog* LogPane();
