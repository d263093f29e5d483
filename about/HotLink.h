// A label that acts as a web link: blue, a hand cursor, underlined while the pointer is over it;
// a click asks the desktop to open its address (AppUtils::ShellOpen).
#pragma once

#include <QLabel>
#include <QString>

class THotLink : public QLabel {
    Q_OBJECT
public:
    THotLink(const QString &text, const QString &url, QWidget *parent = nullptr);

    QString url() const { return url_; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setUnderlined(bool underlined);

    QString url_;
    bool pressed_ = false;
};
