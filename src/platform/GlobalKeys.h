#pragma once
// System-wide keys and the two texts the key hooks share.
//
// On the xcb platform a hook is a set of passive key grabs on every root
// window, made on Qt's own connection; the key events arrive on the GUI
// thread through a native event filter. Elsewhere (Wayland, offscreen)
// nothing can be grabbed and Install answers 0.

#include <QtCore/Qt>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace GlobalKeys {

// Bytes of one shared text, terminator included.
inline constexpr std::size_t SHARED_TEXT_SIZE = 8192;

// Sets text 0 or 1, cut to SHARED_TEXT_SIZE - 1 bytes without splitting a
// UTF-8 character. Any thread.
void SetSharedText(int nIndex, const std::string& strText);
// A copy of text 0 or 1 ("" for any other index). Any thread.
std::string SharedText(int nIndex);

struct KeyEvent {
    Qt::Key key;
    bool bPress;                       // false: the key went up
    Qt::KeyboardModifiers modifiers;   // Shift, Control, Alt as the event has them
};
using Handler = std::function<void(const KeyEvent&)>;

// Whether keys can be grabbed here (Qt's xcb platform with a connection).
bool Available();

// Grabs each key with exactly these modifiers (Caps Lock and Num Lock do
// not matter) and calls fnHandler for its presses and releases. Keys: the
// media keys Qt::Key_MediaTogglePlayPause (also Key_MediaPlay),
// Key_MediaStop, Key_MediaPrevious, Key_MediaNext, and Key_F1..Key_F24.
// Returns a hook id above 0, or 0 when not one key could be grabbed (no
// xcb, or every key taken by another program). GUI thread.
int Install(const std::vector<Qt::Key>& vecKeys, Qt::KeyboardModifiers modifiers, Handler fnHandler);
// Releases the hook's grabs; unknown ids are ignored.
void Remove(int nId);

} // namespace GlobalKeys
