// What the window tests share: one QApplication, an application folder of their own (language
// files, product file, pictures), the settings in a temporary configuration folder, answers for
// the program's boxes and choosers, and a stand-in xdg-open that records its argument.
#ifndef DUPLICATOR_TESTS_TESTAPP_H
#define DUPLICATOR_TESTS_TESTAPP_H

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <deque>
#include <functional>
#include <ostream>
#include <string>

#include "Language.h"
#include "Log.h"
#include "SettingsKeys.h"
#include "UserPrompt.h"
#include "Wide.h"

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testapp
{

inline QApplication &Application()
{
    static int argc = 1;
    static char name[] = "duplicator_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        setlocale(LC_ALL, "C.UTF-8");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The build's program folder: the real pictures, texts and product file.
inline QString BinDir()
{
    return QString::fromLocal8Bit(qgetenv("DUPLICATOR_BIN_DIR"));
}

// What a user's choice in a list does: the entry becomes current and the list reports it.
inline void ChooseInList(QComboBox *list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

inline bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the files that the program reads from its folder (pictures, help page, language files,
// product file) from the build's program folder into the folder to, which is made when missing.
inline bool CopyAppFiles(const QString &to)
{
    const QString from = BinDir();
    bool copied = QDir().mkpath(to);
    for (const QString &folder :
         {QStringLiteral("images"), QStringLiteral("Help"), QStringLiteral("Language")}) {
        QDir().mkpath(to + "/" + folder);
        for (const QString &name : QDir(from + "/" + folder).entryList(QDir::Files))
            copied =
                QFile::copy(from + "/" + folder + "/" + name, to + "/" + folder + "/" + name) &&
                copied;
    }
    return QFile::copy(from + "/ProductConfig.xml", to + "/ProductConfig.xml") && copied;
}

// One language resource file: name, then key/text pairs.
inline QByteArray LanguageFile(const char *name,
                               std::initializer_list<std::pair<const char *, const char *>> texts)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"";
    xml += name;
    xml += "\">\n";
    for (const auto &text : texts)
        xml += QByteArray("  <text key=\"") + text.first + "\">" + text.second + "</text>\n";
    xml += "</language>\n";
    return xml;
}

// Gives key the text in the language file at path: the key's element is replaced, or removed when
// text is NULL; a key that the file lacks is added before the end of its language element.
inline bool SetLanguageText(const QString &path, const char *key, const char *text)
{
    QString xml = QString::fromUtf8(ReadFile(path));
    const QRegularExpression element("[ \\t]*<text key=\"" + QRegularExpression::escape(key) +
                                     "\">[^<]*</text>\\n?");
    const QString replacement = text == nullptr
                                    ? QString()
                                    : QString("  <text key=\"%1\">%2</text>\n")
                                          .arg(key, QString::fromUtf8(text).toHtmlEscaped());
    if (xml.contains(element))
        xml.replace(element, replacement);
    else
        xml.replace("</language>", replacement + "</language>");
    return WriteFile(path, xml.toUtf8());
}

// The libraries brought up as start-up does, on a configuration folder of the test's own and on
// an application folder: by default one of the test's own that starts empty for the test to fill,
// or the given one (the build's program folder, with the real pictures, texts and product file).
class Libraries
{
  public:
    explicit Libraries(const QString &appDir = QString())
        : m_appDir(appDir.isEmpty() ? m_app.path() : appDir)
    {
        Application();
        setenv("XDG_CONFIG_HOME", qPrintable(m_config.path()), 1);
        SetAppPath(Wide(AppDir()).c_str());
    }
    ~Libraries()
    {
        MLClose();
        ShutdownGlobalConfig();
    }

    QString AppDir() const { return m_appDir; }
    QString ConfigFile() const { return m_config.path() + "/duplicator/Config.xml"; }

    // Reads the language files (written into AppDir()/Language beforehand) and opens the
    // settings, with both keys stored.
    void Start(const wchar_t *language, const QString &buffer)
    {
        MLInit(Wide(AppDir()).c_str());
        InitGlobalConfig(L"Config.xml", L"config_root", L"1.0", 0);
        KTSetConfigStr(kLanguageNameKey, language);
        KTSetConfigStr(kBufferDirectoryKey, Wide(buffer).c_str());
        MLLoadLanguageResByName(language);
    }

  private:
    QTemporaryDir m_app;
    QTemporaryDir m_config;
    QString m_appDir;
};

// Answers the program's boxes and choosers: folder choices are taken from a queue (an empty
// queue cancels), every notice and question is recorded and answered with the given button.
class Prompts
{
  public:
    Prompts()
    {
        SetPromptAnswerer([this](const PromptRequest &request, QString *folder) {
            if (request.kind == PromptRequest::Folder) {
                if (!folders.empty()) {
                    *folder = folders.front();
                    folders.pop_front();
                }
                return 0;
            }
            shown.append(request.text);
            return int(request.kind == PromptRequest::Question ? answer : QMessageBox::Ok);
        });
    }
    ~Prompts() { SetPromptAnswerer(nullptr); }
    Prompts(const Prompts &) = delete;
    Prompts &operator=(const Prompts &) = delete;

    std::deque<QString> folders;
    QStringList shown;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// A stand-in xdg-open first on PATH; every start appends its arguments, one line per start in
// angle brackets with the arguments separated by a tab, to a record file.
class FakeOpen
{
  public:
    FakeOpen()
    {
        m_oldPath = qgetenv("PATH");
        const QString script = m_bin.path() + "/xdg-open";
        WriteFile(script, "#!/bin/sh\n"
                          "IFS=\"$(printf '\\t')\"\n"
                          "printf '<%s>\\n' \"$*\" >> \"$0.record\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toUtf8() + ":" + m_oldPath);
    }
    ~FakeOpen() { qputenv("PATH", m_oldPath); }
    FakeOpen(const FakeOpen &) = delete;
    FakeOpen &operator=(const FakeOpen &) = delete;

    // One entry per start, in order.
    QStringList Starts() const
    {
        const QString record = QString::fromUtf8(ReadFile(m_bin.path() + "/xdg-open.record"));
        QStringList starts;
        for (const QString &line : record.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            starts.append(line.mid(1, line.size() - 2)); // each start is written as <arguments>
        return starts;
    }

  private:
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};

// Runs the event loop until condition holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Acts on the program's modal dialogs as a user would: while it lives, every 50 ms it hands the
// active modal dialog (if any) to the step function. After the deadline it rejects every modal
// dialog, so that a test that waits in a modal run never hangs, and reports the time-out.
class ModalDriver
{
  public:
    ModalDriver(std::function<void(QWidget *dialog)> step, int deadlineMs) : m_step(std::move(step))
    {
        m_clock.start();
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this, deadlineMs] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (m_clock.elapsed() > deadlineMs) {
                m_timedOut = true;
                if (auto *modal = qobject_cast<QDialog *>(dialog))
                    modal->reject();
                return;
            }
            if (dialog != nullptr)
                m_step(dialog);
        });
        m_timer.start();
    }

    bool TimedOut() const { return m_timedOut; }

  private:
    std::function<void(QWidget *)> m_step;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_timedOut = false;
};

} // namespace testapp

#endif
