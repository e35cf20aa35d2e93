// A label that, once made clickable, opens its own text (an address or a page) with xdg-open when
// it is pressed. A label that is not clickable ignores presses altogether.
#ifndef DUPLICATOR_QHTMLLABEL_H
#define DUPLICATOR_QHTMLLABEL_H

#include <QLabel>

class QHTMLLabel : public QLabel
{
  public:
    explicit QHTMLLabel(QWidget *parent = nullptr);

    // Makes the label clickable; its look stays as it is.
    void initStyle();

  protected:
    void mousePressEvent(QMouseEvent *event) override;

  private:
    int m_bClickable;
};

#endif
