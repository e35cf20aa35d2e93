// The main window's construction, burner list, device messages, captions and painting.
#include "MainWindowTest.h"

#include "Corvane.h"
#include "InsertDiscDialog.h"
#include "Language.h"
#include "Log.h"

#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPushButton>

namespace mainwindowtest
{
namespace
{

TEST_F(MainWindowTest, StartsWithTheBurnersThatAreThere)
{
    struct Case {
        QStringList burners;
        int current, deviceIndex, toDisc;
        bool noBurnerText;
    } cases[] = {
        {{}, -1, -1, 0, true},
        {{"Burner A"}, 0, 0, 1, false},
        {{"Burner A", "Burner B"}, 0, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.burners.join(",").toStdString());
        for (const QString &name : c.burners)
            AddBurner(name);
        Open();
        EXPECT_EQ(c.burners + QStringList{LangText(L"LBL_SelectDst_Caption")}, DstItems());
        EXPECT_EQ(c.current, window->cmbDst->currentIndex());
        EXPECT_EQ(c.deviceIndex, Access::DeviceIndex(*window));
        EXPECT_EQ(c.toDisc, Access::ToDisc(*window));
        EXPECT_EQ(c.noBurnerText ? LangText(L"LBL_NOBurnDevice_Caption") : QString(),
                  window->labDstInfo->text());
        EXPECT_EQ((QStringList{QString(), LangText(L"LBL_SelectSrc_Caption")}),
                  (QStringList{window->cmbSrc->itemText(0), window->cmbSrc->itemText(1)}));
        EXPECT_FALSE(window->pbtnStart->isEnabled());
        EXPECT_TRUE(window->ledtDst->isHidden());
        EXPECT_TRUE(window->pbtnDst->isHidden());
        window.reset();
        for (const QString &name : c.burners)
            RemoveBurner(name);
    }
}

TEST_F(MainWindowTest, FollowsBurnersPluggedAndUnplugged)
{
    AddBurner("Burner A");
    AddBurner("Burner B");
    Open();
    ChooseDestination(1);
    EXPECT_EQ(1, Access::DeviceIndex(*window));

    // A new burner: the list is rebuilt and the first burner is the destination again.
    AddBurner("Burner C");
    ASSERT_TRUE(WaitForBurners(3));
    EXPECT_EQ((QStringList{"Burner A", "Burner B", "Burner C", LangText(L"LBL_SelectDst_Caption")}),
              DstItems());
    EXPECT_EQ(0, window->cmbDst->currentIndex());
    EXPECT_EQ(0, Access::DeviceIndex(*window));
    EXPECT_EQ(1, Access::ToDisc(*window));

    // A burner in the middle goes: the ones after it move up.
    RemoveBurner("Burner B");
    ASSERT_TRUE(WaitForBurners(2));
    EXPECT_EQ((QStringList{"Burner A", "Burner C", LangText(L"LBL_SelectDst_Caption")}),
              DstItems());

    // The last ones go: only the folder entry, no current item, nothing to burn on.
    RemoveBurner("Burner A");
    RemoveBurner("Burner C");
    ASSERT_TRUE(WaitForBurners(0));
    EXPECT_EQ(-1, window->cmbDst->currentIndex());
    EXPECT_EQ(0, Access::ToDisc(*window));
    EXPECT_EQ(0, Access::HasBurner(*window));
    EXPECT_EQ(0, Access::DeviceIndex(*window));
    EXPECT_EQ(LangText(L"LBL_NOBurnDevice_Caption"), window->labDstInfo->text());
}

// A burn job whose burner went away cannot start; the texts follow the list.
TEST_F(MainWindowTest, LosingTheChosenBurnerHoldsTheJobBack)
{
    AddBurner("Burner A");
    Open();
    PickSource(MakeSource(work.path(), "MOVIE", 3));
    EXPECT_TRUE(window->pbtnStart->isEnabled());
    EXPECT_EQ(LangFormat(L"LBL_DVDD5Dst_Caption", {3}), window->labDstInfo->text());

    RemoveBurner("Burner A");
    ASSERT_TRUE(WaitForBurners(0));
    EXPECT_FALSE(window->pbtnStart->isEnabled());
    EXPECT_EQ(LangText(L"LBL_NOBurnDevice_Caption"), window->labDstInfo->text());

    AddBurner("Burner B");
    ASSERT_TRUE(WaitForBurners(1));
    EXPECT_TRUE(window->pbtnStart->isEnabled());
    EXPECT_EQ(LangFormat(L"LBL_DVDD5Dst_Caption", {3}), window->labDstInfo->text());
}

// A folder that the user chose stays the destination when a burner comes.
TEST_F(MainWindowTest, ChosenFolderStaysWhenABurnerArrives)
{
    Open();
    PickSource(MakeSource(work.path(), "MOVIE", 2));
    const QString target = work.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(target));
    PickDestinationFolder(target);
    ASSERT_TRUE(window->pbtnStart->isEnabled());
    // The free space of a shared disk moves; the needed part of the text does not.
    const QString folderText = LangFormat(L"LBL_SpaceNeed_Caption", {2});
    ASSERT_TRUE(window->labDstInfo->text().startsWith(folderText));

    AddBurner("Burner A");
    ASSERT_TRUE(WaitForBurners(1));
    EXPECT_EQ(1, window->cmbDst->currentIndex());
    EXPECT_EQ(0, Access::ToDisc(*window));
    EXPECT_EQ(1, Access::ToFolder(*window));
    EXPECT_FALSE(window->ledtDst->isHidden());
    EXPECT_TRUE(window->labDstInfo->text().startsWith(folderText));
    EXPECT_TRUE(window->pbtnStart->isEnabled());
}

TEST_F(MainWindowTest, StatusChangesLeaveTheListAlone)
{
    AddBurner("Burner A");
    AddBurner("Burner B");
    Open();
    ChooseDestination(1);
    const QStringList before = DstItems();
    for (int index : {0, -1})
        EXPECT_EQ(1, MESendMessage(MEGetWindowTarget(window.get()), MSG_DEVICE_STATUS_CHANGED,
                                   kDRParamWPAM, index));
    EXPECT_EQ(before, DstItems());
    EXPECT_EQ(1, window->cmbDst->currentIndex());
    EXPECT_EQ(1, Access::DeviceIndex(*window));
}

TEST_F(MainWindowTest, TextsFollowTheInterfaceLanguage)
{
    Open();
    PickSource(MakeSource(work.path(), "MOVIE", 5));
    const auto texts = [this] {
        return QStringList{
            window->windowTitle(),      window->labSrcCap->text(),  window->labDstCap->text(),
            window->pbtnHelp->text(),   window->menuHelp->title(),  window->actionSurvey->text(),
            window->actionHelp->text(), window->labSrcInfo->text(), window->labDstInfo->text()};
    };
    const QStringList english = texts();
    EXPECT_EQ(LangText(L"LBL_Src_Caption"), window->labSrcCap->text());

    ASSERT_EQ(1, MLLoadLanguageResByName(L"Deutsch"));
    Access::InitialCaption(*window);
    Access::ResetTexts(*window);
    const QStringList german = texts();
    const QStringList expected{LangText(L"Product_Name"),
                               LangText(L"LBL_Src_Caption"),
                               LangText(L"LBL_Dst_Caption"),
                               LangText(L"BTN_Help_Caption"),
                               LangText(L"BTN_Help_Caption"),
                               LangText(L"MNU_Survey_Caption"),
                               LangText(L"BTN_Help_Caption"),
                               LangFormat(L"LBL_DVDFloder_Caption", {5}),
                               LangText(L"LBL_NOBurnDevice_Caption")};
    EXPECT_EQ(expected, german);
    // Every text but the product name differs between the two languages.
    for (int i = 1; i < english.size(); ++i)
        EXPECT_NE(english[i], german[i]) << english[i].toStdString();
    EXPECT_EQ("About", window->actionAbout->text());
}

// Pictures and widgets share one frame below the menu bar, which takes room inside the window.
TEST_F(MainWindowTest, KeepsTheFormsClientAreaAndPaintsInItsFrame)
{
    Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(QSize(394, 438), window->centralwidget->size());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    window->resize(600, 700);
    QCoreApplication::processEvents(); // the resize and the layout it asks for
    EXPECT_EQ(QSize(394, 438), window->centralwidget->size());
    EXPECT_EQ(QPoint(270, 380), window->pbtnStart->pos());
    EXPECT_EQ(QSize(41, 30), window->pbtnStart->size());
    EXPECT_EQ(QSize(60, 32), window->pbtnHelp->size());

    const QImage shot = window->grab().toImage();
    const QPoint origin = window->centralwidget->pos();
    EXPECT_GE(origin.y(), window->menuBar()->height());
    const QImage top(BinDir() + "/images/top.png");
    const QImage info(BinDir() + "/images/info1.png");
    ASSERT_FALSE(top.isNull() || info.isNull());
    for (const QPoint p : {QPoint(3, 3), QPoint(200, 80), QPoint(10, 86)})
        EXPECT_EQ(top.pixelColor(p), shot.pixelColor(origin + p)) << p.x() << "," << p.y();
    // The middle of each info icon, beside its label.
    for (const QPoint p : {QPoint(41, 166), QPoint(41, 316), QPoint(41, 381)})
        EXPECT_EQ(info.pixelColor(11, 11), shot.pixelColor(origin + p)) << p.y();
}

TEST_F(MainWindowTest, MissingPicturesAreLeftOutAndTheRestPaints)
{
    const QImage withIcons = Open().grab().toImage();
    window.reset();

    QTemporaryDir app;
    ASSERT_TRUE(QDir().mkpath(app.path() + "/images"));
    for (const QString &name : QDir(BinDir() + "/images").entryList({"*.png"}))
        if (name != "info1.png") {
            ASSERT_TRUE(QFile::copy(BinDir() + "/images/" + name, app.path() + "/images/" + name));
        }
    SetAppPath(app.path().toStdWString().c_str());
    const QImage shot = Open().grab().toImage();

    const QPoint origin = window->centralwidget->pos();
    const QImage top(BinDir() + "/images/top.png");
    EXPECT_EQ(top.pixelColor(3, 3), shot.pixelColor(origin + QPoint(3, 3)));
    const QPoint icon = origin + QPoint(41, 166);
    EXPECT_NE(withIcons.pixelColor(icon), shot.pixelColor(icon));
    // Where the icon was, the window's background shows, as beside it.
    EXPECT_EQ(shot.pixelColor(origin + QPoint(15, 166)), shot.pixelColor(icon));
}

// Each new source starts the Sarnet program of the application folder with the source path as
// its one argument, and the window waits for it.
TEST_F(MainWindowTest, StartsSarnetWithTheSourceAndWaitsForIt)
{
    QTemporaryDir app;
    const QString record = app.path() + "/sarnet.record";
    ASSERT_TRUE(testapp::WriteFile(app.path() + "/Sarnet",
                                   "#!/bin/sh\nsleep 0.2\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" +
                                       record.toUtf8() + "\"\n"));
    ASSERT_TRUE(QFile::setPermissions(app.path() + "/Sarnet",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SetAppPath(app.path().toStdWString().c_str());
    Open();
    const QString first = MakeSource(work.path(), "My Movie; $(touch x)", 1);
    const QString second = MakeSource(work.path(), "SECOND", 1);
    PickSource(first);
    EXPECT_EQ("1|" + first.toUtf8() + "\n", testapp::ReadFile(record));
    PickSource(second + "/VIDEO_TS");
    EXPECT_EQ("1|" + first.toUtf8() + "\n1|" + second.toUtf8() + "\n", testapp::ReadFile(record));
    // A choice that takes no source starts nothing.
    PickSource(work.path());
    PickSource(QString());
    EXPECT_EQ(2, testapp::ReadFile(record).count('\n'));
    EXPECT_FALSE(QFile::exists(work.path() + "/x"));
}

// Burners that come or go while a burn job's dialog is open reach only that dialog. Once it has
// closed, the window lists Corvane's burners again and keeps the chosen burner where it is still
// there, so that Start never burns into a burner that has taken the chosen one's index.
TEST_F(MainWindowTest, ListsCorvanesBurnersAgainAfterABurnJob)
{
    const struct {
        const char *chosen;
        const char *leaves;
        const char *current; // the destination afterwards
    } cases[] = {{"M Writer", "A Writer", "M Writer"}, {"A Writer", "A Writer", "B Writer"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        for (const char *name : {"A Writer", "B Writer", "M Writer"})
            QDir().mkpath(burners.path() + "/" + name); // no disc: the job asks for one
        Open();
        PickSource(MakeSource(work.path(), "MOVIE", 1));
        ChooseDestination(window->cmbDst->findText(c.chosen));
        ASSERT_TRUE(window->pbtnStart->isEnabled());

        // While the job asks for a disc, a burner leaves; then the user gives the job up.
        bool left = false;
        testapp::ModalDriver user(
            [&](QWidget *dialog) {
                auto *insert = qobject_cast<InsertDiscDialog *>(dialog);
                if (insert == nullptr || left)
                    return;
                left = true;
                RemoveBurner(c.leaves);
                EXPECT_TRUE(testapp::WaitUntil([] { return CVGetDRDeviceCount() == 2; }));
                insert->buttonBox->button(QDialogButtonBox::Cancel)->click();
            },
            60000);
        window->pbtnStart->click();
        ASSERT_FALSE(user.TimedOut());
        ASSERT_TRUE(left);
        EXPECT_EQ(prompts.shown, (QStringList{LangText(L"INF_CancelBurn2_Caption"),
                                              LangText(L"INF_DeleteBuf_Caption")}));

        QStringList corvane;
        DR_DeviceInfo info{};
        for (int i = 0; i < CVGetDRDeviceCount(); ++i) {
            CVGetDeviceInfo(i, &info);
            corvane << QString::fromUtf8(info.szName);
        }
        EXPECT_EQ(corvane + QStringList{LangText(L"LBL_SelectDst_Caption")}, DstItems());
        EXPECT_EQ(c.current, window->cmbDst->currentText());
        EXPECT_EQ(window->cmbDst->currentIndex(), Access::DeviceIndex(*window));
        EXPECT_EQ(1, Access::ToDisc(*window));
        window.reset();
        prompts.shown.clear();
    }
}

} // namespace
} // namespace mainwindowtest
