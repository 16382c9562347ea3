/*
 * Shows the current track, its time and the volume, and turns slider movements into host commands.
 * Status flows in through ShowStatus; seeks and volume changes flow out to the host and end with
 * the Changed signal. Two flags keep these directions apart: m_bShowing marks values set by
 * ShowStatus, and m_bPressed marks a mouse press on the seek slider. Without them a status update
 * or the start of a drag would itself seek.
 */
#include "app/shell/PlayerBar.h"

#include "platform/MessageBox.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <limits>

namespace {

// A label that ends a text too long for it with an ellipsis; text() stays whole.
class CElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        const QRect rc = contentsRect();
        dc.setPen(palette().color(foregroundRole()));
        // The text is shortened at each paint, so a wider bar shows more of it without the text
        // being set again.
        dc.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, rc.width()));
    }
};

// A click on the groove puts the handle where it was clicked, as a press
// on the handle would (then a drag); the seek follows when it is let go.
class CJumpStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* pOption, const QWidget* pWidget,
                  QStyleHintReturn* pReturn) const override
    {
        // Only this hint differs; the rest come from the wrapped style, so the slider keeps the
        // desktop's look.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, pOption, pWidget, pReturn);
    }
};

} // namespace

QString PlayerTimeText(std::int64_t nMs)
{
    if (nMs < 0)
        return QStringLiteral("-:--");
    // Whole seconds, rounded down: 61999 ms counts as 61 s. The limit keeps the narrowing to 32
    // bits below from overflowing.
    const std::int64_t nSeconds = std::min<std::int64_t>(nMs / 1000, std::numeric_limits<std::int32_t>::max());
    return QString::fromStdString(HostDurationText(static_cast<std::int32_t>(nSeconds)));
}

CPlayerBar::CPlayerBar(CShellHost& host, QWidget* pParent) : QWidget(pParent), m_host(host)
{
    setObjectName(QStringLiteral("PlayerBar"));
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(6, 0, 6, 0);

    m_plblTrack = new CElidingLabel(this);
    m_plblTrack->setObjectName(QStringLiteral("PlayerTrack"));
    m_plblTrack->setMinimumWidth(120);
    m_plblTrack->setMaximumWidth(320);
    m_plblTrack->setTextFormat(Qt::PlainText);

    m_plblElapsed = new QLabel(PlayerTimeText(-1), this);
    m_plblElapsed->setObjectName(QStringLiteral("PlayerElapsed"));
    m_plblElapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for hours from the start, so the slider does not shift when the text grows from 9:59 to
    // 10:00.
    m_plblElapsed->setMinimumWidth(m_plblElapsed->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")));

    m_psldSeek = new QSlider(Qt::Horizontal, this);
    m_psldSeek->setObjectName(QStringLiteral("PlayerSeek"));
    m_psldSeek->setToolTip(QStringLiteral("Position in the track"));
    m_psldSeek->setMinimumWidth(160);
    auto* pJump = new CJumpStyle;
    // QWidget::setStyle does not take ownership, so the slider is made the parent and deletes the
    // style with itself.
    pJump->setParent(m_psldSeek);
    m_psldSeek->setStyle(pJump);
    m_psldSeek->setEnabled(false);

    m_plblTotal = new QLabel(PlayerTimeText(-1), this);
    m_plblTotal->setObjectName(QStringLiteral("PlayerTotal"));
    m_plblTotal->setMinimumWidth(m_plblElapsed->minimumWidth());

    auto* plblVolume = new QLabel(QStringLiteral("Volume"), this);
    m_psldVolume = new QSlider(Qt::Horizontal, this);
    m_psldVolume->setObjectName(QStringLiteral("PlayerVolume"));
    m_psldVolume->setToolTip(QStringLiteral("Volume"));
    m_psldVolume->setRange(0, 100);
    m_psldVolume->setPageStep(10);
    m_psldVolume->setFixedWidth(100);
    m_psldVolume->setEnabled(false);

    pLayout->addWidget(m_plblTrack, 2);
    pLayout->addWidget(m_plblElapsed);
    pLayout->addWidget(m_psldSeek, 3);
    pLayout->addWidget(m_plblTotal);
    pLayout->addSpacing(8);
    pLayout->addWidget(plblVolume);
    pLayout->addWidget(m_psldVolume);

    // While the handle is dragged the time follows it; the seek is made
    // when it is let go (a click on the groove is a press and a release
    // there). Keys seek at once.
    connect(m_psldSeek, &QSlider::sliderMoved, this, [this](int nValue) { ShowElapsed(nValue); });
    connect(m_psldSeek, &QSlider::sliderReleased, this, [this] { Seek(m_psldSeek->value()); });
    // This signal also fires for values set by ShowStatus and during mouse handling. The three
    // tests leave the keys and the wheel, which have no release to wait for.
    connect(m_psldSeek, &QSlider::valueChanged, this, [this](int nValue) {
        if (!m_bShowing && !m_psldSeek->isSliderDown() && !m_bPressed)
            Seek(nValue);
    });
    m_psldSeek->installEventFilter(this);
    connect(m_psldVolume, &QSlider::valueChanged, this, [this](int nValue) {
        // Without this test, showing the player's volume would send it straight back as a command.
        if (m_bShowing)
            return;
        try {
            m_host.SetVolume(nValue);
        } catch (const HostError& e) {
            MessageBox::Show(e.what(), MessageBox::MB_ICONEXCLAMATION);
        }
        // Emitted after a failure too, so that a listener can read the status and bring the slider
        // back to the real volume.
        emit Changed();
    });
}

bool CPlayerBar::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // The press that puts the handle under the pointer is the start of a
    // drag, not a seek of its own.
    if (pObject == m_psldSeek) {
        // The filter runs before the slider handles the press, so the flag is already set when the
        // handle jumps and valueChanged fires. On release it is cleared from the event loop, after
        // the slider has dealt with that event.
        if (pEvent->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton)
            m_bPressed = true;
        else if (pEvent->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { m_bPressed = false; });
    }
    return QWidget::eventFilter(pObject, pEvent);
}

void CPlayerBar::Seek(int nMs)
{
    try {
        // The slider's range is in milliseconds, so its value goes to the host unconverted.
        m_host.Seek(nMs);
    } catch (const HostError& e) {
        MessageBox::Show(e.what(), MessageBox::MB_ICONEXCLAMATION);
    }
    emit Changed();
}

void CPlayerBar::ShowElapsed(std::int64_t nMs)
{
    m_plblElapsed->setText(PlayerTimeText(nMs));
}

void CPlayerBar::ShowStatus(const PlayerStatus& status)
{
    // Held until the last line, because setRange and setValue below can fire valueChanged; an
    // early return in between would leave the sliders deaf to the user.
    m_bShowing = true;
    QString strTrack;
    if (status.nEntry >= 0) {
        strTrack = QString::fromStdString(status.strTitle);
        if (!status.strArtist.empty())
            strTrack += QStringLiteral(" \u2014 ") + QString::fromStdString(status.strArtist);
    }
    m_plblTrack->setText(strTrack);
    m_plblTrack->setToolTip(strTrack);

    const std::int64_t nLengthMs = status.LengthMs();
    const bool bPlaying = status.nState != 0 && nLengthMs > 0;
    // A player that does not answer: its last time stands, greyed.
    m_psldSeek->setEnabled(bPlaying && !status.bUnknown);
    m_plblElapsed->setEnabled(!status.bUnknown);
    m_plblTotal->setEnabled(!status.bUnknown);
    // During a drag the range, handle and elapsed time are left alone, or each status would pull
    // the handle from under the pointer.
    if (!m_psldSeek->isSliderDown()) {
        const int nMax = bPlaying ? static_cast<int>(std::min<std::int64_t>(nLengthMs, std::numeric_limits<int>::max())) : 0;
        m_psldSeek->setRange(0, nMax);
        // A tenth of the track, but at least one second: 240000 ms gives steps of 24000, and 8000
        // ms gives 1000 instead of 800.
        m_psldSeek->setPageStep(std::max(1000, nMax / 10));
        m_psldSeek->setSingleStep(5000);
        // An unknown, negative place puts the handle at 0, while the elapsed label shows dashes.
        m_psldSeek->setValue(bPlaying ? static_cast<int>(std::clamp<std::int64_t>(status.nPositionMs, 0, nMax)) : 0);
        ShowElapsed(status.nState != 0 ? status.nPositionMs : -1);
    }
    m_plblTotal->setText(PlayerTimeText(status.nState != 0 ? nLengthMs : -1));

    // A negative volume means none is known: the slider is greyed and keeps its last value.
    m_psldVolume->setEnabled(status.nVolume >= 0);
    if (!m_psldVolume->isSliderDown() && status.nVolume >= 0)
        m_psldVolume->setValue(status.nVolume);
    m_bShowing = false;
}
