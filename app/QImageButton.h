// A push button painted from four pictures, one per state (normal, pressed, mouse over,
// disabled), with its text drawn over or under the picture in a colour per state. While it has no
// normal picture it paints as a plain QPushButton.
#ifndef DUPLICATOR_QIMAGEBUTTON_H
#define DUPLICATOR_QIMAGEBUTTON_H

#include <QImage>
#include <QPushButton>

class QImageButton : public QPushButton
{
  public:
    explicit QImageButton(QWidget *parent = nullptr);
    ~QImageButton() override;

    // Full paths of the four pictures. Returns 1 when the pictures were taken; 0 when normal is
    // NULL or empty, and then nothing changes. A NULL or empty name for another state, or a file
    // that does not load, leaves that picture as it was. resizeToImage resizes the button to the
    // normal picture; stretch scales the picture to the button instead of drawing it at its size.
    int setImages(const wchar_t *normal, const wchar_t *down, const wchar_t *hover,
                  const wchar_t *disabled, bool resizeToImage, bool stretch);
    // The text rectangle starts at x, y, and the text is aligned left.
    void setTextOffset(int x, int y);
    // Text colours as 0xAARRGGBB, in the order normal, pressed, hover, disabled.
    void setTextColor(unsigned long normal, unsigned long pressed, unsigned long hover,
                      unsigned long disabled);
    void setTextAlignment(Qt::AlignmentFlag alignment);
    // true: the text is painted first and the picture over it.
    void setImageTop(bool top);

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    QImage m_imgNormal;
    QImage m_imgDown;
    QImage m_imgHover;
    QImage m_imgDisabled;
    int m_nTextAlign;
    int m_bHover;
    int m_bImageTop;
    quint32 m_clrNormal;
    quint32 m_clrDown;
    quint32 m_clrHover;
    quint32 m_clrDisabled;
    int m_nTextX;
    int m_nTextY;
    int m_bStretch;
};

// Gives button the four pictures dir + normal, dir + down, dir + hover and dir + disabled (the
// names begin with "/", as in "/images/start.png"). Returns what setImages returns.
int SetButtonImages(const wchar_t *dir, QImageButton *button, const wchar_t *normal,
                    const wchar_t *down, const wchar_t *hover, const wchar_t *disabled,
                    bool resizeToImage, bool stretch);

// Gives button the four pictures of one set, named as every set is: dir + base + ".png" (normal),
// "_down.png" (pressed), "_on.png" (hover) and "_dis.png" (disabled), with base as in
// "/images/start". The button takes the size of its normal picture, which is drawn unscaled.
// Returns what setImages returns.
int SetButtonImageSet(const wchar_t *dir, QImageButton *button, const wchar_t *base);

#endif
