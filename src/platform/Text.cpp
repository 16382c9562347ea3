#include "platform/Text.h"

#include <QtCore/QChar>
#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Text {

namespace {

constexpr char32_t INVALID = 0xFFFFFFFFu;

// Decodes one code point at s[i]; a malformed sequence yields INVALID and a
// length of 1 so that the byte passes through on its own.
char32_t Decode(std::string_view s, std::size_t i, std::size_t& nLen)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    nLen = 1;
    if (b0 < 0x80)
        return b0;
    std::size_t n;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return INVALID;
    }
    if (i + n > s.size())
        return INVALID;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return INVALID;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return INVALID;
    nLen = n;
    return cp;
}

void Encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendQString(const QString& str, std::string& out)
{
    for (char32_t cp : str.toUcs4())
        Encode(cp, out);
}

enum class Mode { Upper, Lower, Fold };

// Simple folds of the basic plane, looked up instead of computed: sorting
// folds the same letters over and over. INVALID marks a letter with a full
// (multi-letter) mapping.
const char32_t* FoldTable()
{
    static const std::vector<char32_t> s_table = [] {
        std::vector<char32_t> vec(0x10000);
        for (char32_t cp = 0; cp < 0x10000; ++cp) {
            const char32_t up = QChar::toUpper(cp);
            vec[cp] = (up == cp && QChar::isLower(cp)) ? INVALID : QChar::toLower(up);
        }
        return vec;
    }();
    return s_table.data();
}

// Maps one non-ASCII code point. The simple per-character mapping covers
// nearly everything; a lower-case letter without a simple upper form (such
// as the sharp s or a ligature) takes the full mapping of QString.
void MapCodePoint(char32_t cp, Mode mode, std::string& out)
{
    switch (mode) {
    case Mode::Lower:
        Encode(QChar::toLower(cp), out);
        return;
    case Mode::Upper: {
        const char32_t up = QChar::toUpper(cp);
        if (up == cp && QChar::isLower(cp))
            AppendQString(QString::fromUcs4(&cp, 1).toUpper(), out);
        else
            Encode(up, out);
        return;
    }
    case Mode::Fold: {
        if (cp < 0x10000) {
            const char32_t f = FoldTable()[cp];
            if (f != INVALID) {
                Encode(f, out);
                return;
            }
        }
        // Upper then lower: "ß" and "SS" meet at "ss", final and medial
        // sigma at σ.
        const char32_t up = QChar::toUpper(cp);
        if (up == cp && QChar::isLower(cp)) {
            const QString strUp = QString::fromUcs4(&cp, 1).toUpper();
            for (char32_t c : strUp.toUcs4())
                Encode(QChar::toLower(c), out);
        } else {
            Encode(QChar::toLower(up), out);
        }
        return;
    }
    }
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void MapInto(std::string& out, std::string_view s, Mode mode)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += mode == Mode::Upper ? AsciiUpper(c) : AsciiLower(c);
            ++i;
            continue;
        }
        std::size_t nLen;
        const char32_t cp = Decode(s, i, nLen);
        if (cp == INVALID)
            out += c;
        else
            MapCodePoint(cp, mode, out);
        i += nLen;
    }
}

std::string Map(std::string_view s, Mode mode)
{
    std::string out;
    out.reserve(s.size());
    MapInto(out, s, mode);
    return out;
}

} // namespace

bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string ToUpper(std::string_view s) { return Map(s, Mode::Upper); }
std::string ToLower(std::string_view s) { return Map(s, Mode::Lower); }

std::string AsciiLower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = AsciiLower(c);
    return r;
}
std::string Fold(std::string_view s) { return Map(s, Mode::Fold); }
void AppendFold(std::string& out, std::string_view s) { MapInto(out, s, Mode::Fold); }

namespace {

// Hands out the folded bytes of a text one at a time, without building the
// whole folded text.
class FoldCursor {
public:
    explicit FoldCursor(std::string_view s) : m_s(s) {}

    // False at the end.
    bool Next(unsigned char& c)
    {
        if (m_nPos == m_strPiece.size()) {
            if (m_i >= m_s.size())
                return false;
            m_strPiece.clear();
            m_nPos = 0;
            const auto b = static_cast<unsigned char>(m_s[m_i]);
            if (b < 0x80) {
                m_strPiece += AsciiLower(static_cast<char>(b));
                ++m_i;
            } else {
                std::size_t nLen;
                const char32_t cp = Decode(m_s, m_i, nLen);
                if (cp == INVALID)
                    m_strPiece += static_cast<char>(b);
                else
                    MapCodePoint(cp, Mode::Fold, m_strPiece);
                m_i += nLen;
            }
        }
        c = static_cast<unsigned char>(m_strPiece[m_nPos++]);
        return true;
    }

private:
    std::string_view m_s;
    std::size_t m_i = 0;
    std::string m_strPiece;  // short: stays in the string's own buffer
    std::size_t m_nPos = 0;
};

} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80)
            break;
        const auto la = static_cast<unsigned char>(AsciiLower(static_cast<char>(ca)));
        const auto lb = static_cast<unsigned char>(AsciiLower(static_cast<char>(cb)));
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    // A folded piece is never empty, so a shorter equal prefix sorts first.
    if (i == n)
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    FoldCursor fa(a.substr(i));
    FoldCursor fb(b.substr(i));
    for (;;) {
        unsigned char xa = 0;
        unsigned char xb = 0;
        const bool bA = fa.Next(xa);
        const bool bB = fb.Next(xb);
        if (!bA || !bB)
            return bA == bB ? 0 : (bA ? 1 : -1);
        if (xa != xb)
            return xa < xb ? -1 : 1;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(a, b) == 0;
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return 0;
    if (IsAscii(haystack) && IsAscii(needle)) {
        if (needle.size() > haystack.size())
            return std::string::npos;
        for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
            std::size_t k = 0;
            while (k < needle.size() && AsciiLower(haystack[i + k]) == AsciiLower(needle[k]))
                ++k;
            if (k == needle.size())
                return i;
        }
        return std::string::npos;
    }
    // Fold the haystack code point by code point, remembering where each
    // folded piece came from; a match must start at the start of a piece.
    const std::string strNeedle = Fold(needle);
    std::string strFolded;
    std::vector<std::size_t> vecOrigin;   // per folded byte: source offset
    std::vector<bool> vecStart;           // per folded byte: piece starts here
    strFolded.reserve(haystack.size());
    std::size_t i = 0;
    while (i < haystack.size()) {
        const std::size_t nBefore = strFolded.size();
        std::size_t nLen;
        const char32_t cp = Decode(haystack, i, nLen);
        if (cp == INVALID)
            strFolded += haystack[i];
        else if (cp < 0x80)
            strFolded += AsciiLower(static_cast<char>(cp));
        else
            MapCodePoint(cp, Mode::Fold, strFolded);
        for (std::size_t k = nBefore; k < strFolded.size(); ++k) {
            vecOrigin.push_back(i);
            vecStart.push_back(k == nBefore);
        }
        i += nLen;
    }
    std::size_t pos = strFolded.find(strNeedle);
    while (pos != std::string::npos) {
        if (vecStart[pos])
            return vecOrigin[pos];
        pos = strFolded.find(strNeedle, pos + 1);
    }
    return std::string::npos;
}

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t nLen;
        if (Decode(s, i, nLen) == INVALID)
            return false;
        i += nLen;
    }
    return true;
}

namespace {

bool IsControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

bool HasControl(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t nLen;
        const char32_t cp = Decode(s, i, nLen);
        if (cp != INVALID && IsControl(cp))
            return true;
        i += nLen;
    }
    return false;
}

namespace {

// s with each code point for which fnReplacement gives a text (INVALID
// stands for a byte outside any sequence) replaced by that text.
template <class Fn>
std::string Replaced(std::string_view s, Fn fnReplacement)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t nLen;
        if (const char* psz = fnReplacement(Decode(s, i, nLen)))
            out += psz;
        else
            out.append(s.substr(i, nLen));
        i += nLen;
    }
    return out;
}

} // namespace

std::string Shown(std::string_view s)
{
    return Replaced(s, [](char32_t cp) { return cp != INVALID && IsControl(cp) ? " " : nullptr; });
}

std::string ValidUtf8(std::string_view s)
{
    return Replaced(s, [](char32_t cp) { return cp == INVALID ? "\xEF\xBF\xBD" : nullptr; });
}

std::string ExportField(std::string_view s)
{
    return Shown(ValidUtf8(s));
}

} // namespace Text
