/*
 * Paints a push button from per-state pictures and text colours, with helpers that build the
 * picture paths from an application directory. setImages and the two free helpers fill the four
 * pictures. The enter, leave and release events keep a hover flag and ask for a repaint.
 * paintEvent reads that flag together with the enabled, checked and down states to choose the
 * picture and colour it draws.
 */
#include "QImageButton.h"

#include "AppImage.h"
#include "TextHelpers.h"

#include <QPaintEvent>
#include <QPainter>

namespace
{

bool HasName(const wchar_t *name)
{
    return name && name[0] != L'\0';
}

// A failed load leaves the picture as it was.
void LoadInto(QImage &image, const wchar_t *path)
{
    if (!HasName(path))
        return;
    const QImage loaded = LoadPicture(WideToQString(path));
    if (!loaded.isNull())
        image = loaded;
}

QColor ArgbColor(quint32 argb)
{
    // Splits 0xAARRGGBB into its parts, e.g. the default disabled colour 0xFF7F7F7F gives red,
    // green and blue 127 and alpha 255.
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

} // namespace

QImageButton::QImageButton(QWidget *parent)
    : QPushButton(parent), m_nTextAlign(Qt::AlignHCenter | Qt::AlignVCenter), m_bHover(0),
      m_bImageTop(0), m_clrNormal(0xFF000000), m_clrDown(0xFF000000), m_clrHover(0xFF000000),
      m_clrDisabled(0xFF7F7F7F), m_nTextX(0), m_nTextY(0), m_bStretch(0)
{
}

QImageButton::~QImageButton() = default;

int QImageButton::setImages(const wchar_t *normal, const wchar_t *down, const wchar_t *hover,
                            const wchar_t *disabled, bool resizeToImage, bool stretch)
{
    // The normal picture is checked before any load, so a missing name leaves all four pictures
    // untouched.
    if (!HasName(normal))
        return 0;
    LoadInto(m_imgNormal, normal);
    LoadInto(m_imgDown, down);
    LoadInto(m_imgHover, hover);
    LoadInto(m_imgDisabled, disabled);
    // A normal picture that never loaded has width 0, and then the button keeps its size.
    if (resizeToImage && m_imgNormal.width() > 0)
        resize(m_imgNormal.width(), m_imgNormal.height());
    m_bStretch = stretch ? 1 : 0;
    return 1;
}

void QImageButton::setTextOffset(int x, int y)
{
    m_nTextX = x;
    m_nTextY = y;
    m_nTextAlign = Qt::AlignLeft;
}

void QImageButton::setTextColor(unsigned long normal, unsigned long pressed, unsigned long hover,
                                unsigned long disabled)
{
    m_clrNormal = static_cast<quint32>(normal);
    m_clrDown = static_cast<quint32>(pressed);
    m_clrHover = static_cast<quint32>(hover);
    m_clrDisabled = static_cast<quint32>(disabled);
}

void QImageButton::setTextAlignment(Qt::AlignmentFlag alignment)
{
    m_nTextAlign = alignment;
}

void QImageButton::setImageTop(bool top)
{
    m_bImageTop = top ? 1 : 0;
}

void QImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    // A release drops the hover look until the next enter event, even while the pointer is still
    // over the button.
    m_bHover = 0;
    update();
}

void QImageButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    m_bHover = 1;
    update();
}

void QImageButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    m_bHover = 0;
    update();
}

void QImageButton::paintEvent(QPaintEvent *event)
{
    // Without a normal picture, because none was set or its load failed, the button paints as a
    // plain QPushButton.
    if (m_imgNormal.width() == 0) {
        QPushButton::paintEvent(event);
        return;
    }
    // The picture and the text are laid out on the whole button; the painter clips them to the
    // part that needs repainting. (Laying them out on the event's rectangle would move the
    // picture whenever only part of the button is repainted.)
    const QRect area = rect();
    const QRectF source(0, 0, m_imgNormal.width(), m_imgNormal.height());

    const QImage *picture = &m_imgNormal;
    quint32 color = m_clrNormal;
    bool pressed = false;
    // Disabled wins over pressed or checked, which wins over hover; normal is the default.
    if (!isEnabled()) {
        picture = &m_imgDisabled;
        color = m_clrDisabled;
    } else if (isChecked() || isDown()) {
        picture = &m_imgDown;
        color = m_clrDown;
        pressed = true;
    } else if (m_bHover) {
        picture = &m_imgHover;
        color = m_clrHover;
    }
    // A state whose own picture is empty draws the normal picture but keeps its own text colour.
    if (picture->width() <= 0)
        picture = &m_imgNormal;

    QPainter painter(this);
    const QString label = text();
    // Runs from the text offset to the button's bottom-right corner, e.g. offset 10,5 on a 100 x
    // 40 button gives (10,5) to (99,39).
    QRect textRect(QPoint(m_nTextX, m_nTextY), area.bottomRight());
    // A pressed button moves its text one pixel right and down.
    if (pressed)
        textRect.translate(1, 1);
    painter.setPen(ArgbColor(color));

    // With the image on top, the text is drawn first and the picture covers it.
    if (m_bImageTop)
        painter.drawText(textRect, m_nTextAlign, label);
    QRectF target(area);
    // Unscaled, the picture is drawn at the top-left corner in the normal picture's size. The
    // source is the normal picture's full area, whichever picture is drawn.
    if (!m_bStretch)
        target.setSize(source.size());
    painter.drawImage(target, *picture, source);
    if (!m_bImageTop)
        painter.drawText(textRect, m_nTextAlign, label);
}

int SetButtonImages(const wchar_t *dir, QImageButton *button, const wchar_t *normal,
                    const wchar_t *down, const wchar_t *hover, const wchar_t *disabled,
                    bool resizeToImage, bool stretch)
{
    // Without a button nothing is loaded and 0 is returned.
    if (!button)
        return 0;
    // A state without a name keeps no path: setImages then leaves that picture alone.
    auto join = [dir](const wchar_t *name) {
        return HasName(name) ? JoinAppPath(dir, name) : std::wstring();
    };
    // An unnamed state becomes an empty string, which setImages treats as no name.
    const std::wstring n = join(normal), d = join(down), h = join(hover), x = join(disabled);
    return button->setImages(n.c_str(), d.c_str(), h.c_str(), x.c_str(), resizeToImage, stretch);
}

int SetButtonImageSet(const wchar_t *dir, QImageButton *button, const wchar_t *base)
{
    // A null base gives an empty stem, so the names become just ".png", "_down.png" and so on.
    const std::wstring stem = base ? base : L"";
    const std::wstring normal = stem + L".png", down = stem + L"_down.png",
                       hover = stem + L"_on.png", disabled = stem + L"_dis.png";
    return SetButtonImages(dir, button, normal.c_str(), down.c_str(), hover.c_str(),
                           disabled.c_str(), true, false);
}
