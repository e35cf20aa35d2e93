#include "QHTMLLabel.h"

#include "ExternalProgram.h"

QHTMLLabel::QHTMLLabel(QWidget *parent) : QLabel(parent), m_bClickable(0) {}

void QHTMLLabel::initStyle()
{
    m_bClickable = 1;
}

void QHTMLLabel::mousePressEvent(QMouseEvent * /*event*/)
{
    // The press is not handed on to QLabel, clickable or not.
    if (m_bClickable)
        RunOpenCommand(text());
}
