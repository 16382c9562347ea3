#pragma once
// The template edit box: a text box for caption, balloon and hotkey
// templates that offers its tokens in a right-click menu and shows after
// every change what the template gives for the sample album or track.
// Also the two token pop-up menus.

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;

// The album and track token menus at a screen point; the chosen token, or
// "" when the menu was dismissed. Tests answer them with a runner that gets
// the menu and returns the chosen identifier (0: none).
std::string ShowAlbumTokenMenu(QWidget* pOwner, int x, int y);
std::string ShowTrackTokenMenu(QWidget* pOwner, int x, int y);
void SetTokenMenuRunner(std::function<int(QMenu*)> fnRunner);

class CTokenEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    enum Kind { KIND_ALBUM_TEXT = 0, KIND_ALBUM_LIST = 1, KIND_TRACK_TEXT = 2 };

    explicit CTokenEdit(QWidget* pParent = nullptr);

    // The template with CR LF line breaks (the box itself shows LF); an
    // unchanged text is returned exactly as it was set.
    void SetTemplate(const std::string& strTemplate);
    std::string GetTemplate() const;

    // Expands the current text into the preview.
    void UpdatePreview();
    // The expansion UpdatePreview shows (CR LF kept); "" for other kinds.
    std::string PreviewText() const;

    // What a context-menu request at a screen point does.
    void OnTokenMenu(QPoint ptScreen, bool bFromKeyboard = false);

    std::int32_t m_nKind = KIND_ALBUM_TEXT;
    // Kind 1: shows the expanded caption in the owner's sample list.
    std::function<void(const std::string& strCaption)> m_fnListPreview;
    QWidget* m_pwndPreview = nullptr;         // kinds 0 and 2, not owned
    bool m_bTokenMenu = true;

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    // The text index a point in viewport coordinates stands for.
    int CharFromPos(QPoint ptViewport) const;

    std::string m_strSet;
    QString m_strSetShown;
};
