// The About dialog: the product's logo, name, version, credits and links, and the check for a
// newer version on the update server.
#pragma once

#include <QDialog>
#include <QString>
#include <chrono>
#include <optional>

class QFrame;
class QGroupBox;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class THotLink;
class TLogoImage;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *owner = nullptr);

    // Creates the dialog owned by owner (the main window), shows it modally and frees it when
    // it closes, also when showing it fails.
    static void Execute(QWidget *owner);

    // How long a check waits for the update server before it counts as failed.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{8000};
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

    // The controls, from top to bottom.
    QGroupBox *GroupBox1 = nullptr;
    TLogoImage *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    THotLink *link1 = nullptr;
    QLabel *Label3 = nullptr;
    THotLink *link2 = nullptr;
    QLabel *Label4 = nullptr;
    THotLink *JvHotLink1 = nullptr;
    QLabel *Label6 = nullptr;
    THotLink *link4 = nullptr;
    QLabel *Label7 = nullptr;
    THotLink *JvHotLink2 = nullptr;
    QFrame *Bevel2 = nullptr;
    QLabel *Label10 = nullptr;
    QPushButton *Button2 = nullptr;
    QLabel *lstat = nullptr;
    QPushButton *Button1 = nullptr;

    // The version the check compares against, set by FormCreate.
    qint32 VersionMajor = 0;
    qint32 VersionMinor = 0;

    void FormCreate();
    void Image1Click();
    void Label2DblClick();
    // The version check. A body that is not a version throws std::runtime_error naming the bad
    // part; the button's slot shows it in the default error box.
    void Button2Click();
    // Fetches the update file; nothing when the request fails in any way (no connection, an
    // unknown host, a status other than 2xx, a redirection, the time limit, an oversized body).
    std::optional<QString> FetchUpdateFile();
    void Button1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void centreOnScreen();

    QNetworkAccessManager *http = nullptr;
    std::chrono::milliseconds timeLimit_ = DefaultTimeLimit;
    bool checking_ = false;
};
