// What the widget tests share: one QApplication for the whole run (offscreen platform), the
// program's UTF-8 locale, and small helpers for stand-in programs and files.
#ifndef DUPLICATOR_WIDGETTESTSUPPORT_H
#define DUPLICATOR_WIDGETTESTSUPPORT_H

#include "StartUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace widgettest
{

class ApplicationEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        EnsureUtf8Locale();
        static int argc = 1;
        static char name[] = "duplicator-test";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

  private:
    QApplication *m_app = nullptr;
};

// Writes an executable shell script (a stand-in for an outside program).
inline void WriteScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of one colour, saved as PNG.
inline void WritePicture(const QString &path, int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Registered once for every test program that includes this header.
inline ::testing::Environment *const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace widgettest

#endif
