#include "AboutForm.h"

#include <QPixmap>

#include <wchar.h>

#include "AppImage.h"
#include "Log.h"
#include "QHTMLLabel.h"
#include "TextHelpers.h"

namespace
{

// A value of the product file; a missing file or key reads as an empty text.
QString ProductValue(void *productFile, const wchar_t *key)
{
    if (productFile == nullptr)
        return QString();
    return WideToQString(ConfigGetStrPtr(productFile, key));
}

} // namespace

AboutForm::AboutForm(QWidget *parent) : QDialog(parent)
{
    setupUi(this);

    setWindowTitle(LangText(L"Title_About"));
    labSupportText->setText(LangText(L"LBL_Support_Caption"));
    labHomeText->setText(LangText(L"LBL_Homepage_Caption"));
    labRight->setText(LangText(L"LBL_Company_Caption"));

    wchar_t appPath[kPathBufferChars];
    wmemset(appPath, 0, kPathBufferChars);
    GetAppPath(appPath, kPathChars);
    void *productFile = ConfigFileInit(JoinAppPath(appPath, L"/ProductConfig.xml").c_str());
    const QString productLine =
        LangText(L"Product_FullName") + QLatin1Char(' ') + ProductValue(productFile, L"Version");
    const QString support = ProductValue(productFile, L"Support");
    const QString homePage = ProductValue(productFile, L"HomePage");
    ConfigFileDestroy(productFile);

    labProductName->setText(productLine);
    labSupport->setText(support);
    labHomePage->setText(homePage);

    labSupport->initStyle();
    labHomePage->initStyle();

    labAbout->setPixmap(LoadPixmap(AppFilePath(appPath, L"/images/Melquist.png")));
}

AboutForm::~AboutForm() = default;
