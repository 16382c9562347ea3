#pragma once
// An edit box with a drawn label to its left (the overview's search box).

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <string>

class QLineEdit;

class CLabelEdit : public QWidget {
    Q_OBJECT
public:
    explicit CLabelEdit(QWidget* pParent = nullptr);

    // Creates the inner edit with the given identifier inside rcWindow.
    bool Create(const QRect& rcWindow, QWidget* pParent, int nEditId);
    void SetLabel(const std::string& strLabel);
    void SetFont(const std::string& strFace, int nPixelHeight, bool bBold);
    void SetEditFont(const QFont& fnt);
    void SetEditText(const std::string& strText);
    std::string GetEditText() const;
    void SetBackColour(const QColor& clr);
    void SetTextColour(const QColor& clr);

    QLineEdit* Edit() const { return m_pedtCaption; }
    int LabelWidth() const { return m_nLabelWidth; }
    int EditId() const { return m_nEditId; }

signals:
    // The inner edit's change notification, carrying its identifier.
    void EditChanged(int nEditId);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void Measure();
    void LayoutEdit();

    QColor m_clrBack;
    QColor m_clrText;
    int m_nEdgeType = 5;
    int m_nEdgeSides = 8;
    QFont m_fnt;
    std::string m_strLabel;
    QLineEdit* m_pedtCaption = nullptr;
    int m_nLabelWidth = 0;
    int m_nLabelHeight = 0;
    int m_nEditId = 0;
};
