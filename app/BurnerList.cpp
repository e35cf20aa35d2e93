#include "BurnerList.h"

#include <QComboBox>

#include <cstring>

#include "Corvane.h"

int AddBurnerNames(QComboBox *list)
{
    DR_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    const int count = CVGetDRDeviceCount();
    for (int index = 0; index < count; ++index) {
        CVGetDeviceInfo(index, &info);
        info.szName[sizeof info.szName - 1] = '\0';
        list->addItem(QString::fromUtf8(info.szName));
    }
    return count;
}
