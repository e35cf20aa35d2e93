#include "BurnerList.h"

#include <QComboBox>

#include <cstring>

#include "Corvane.h"

QStringList BurnerNames()
{
    QStringList names;
    DR_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    const int count = CVGetDRDeviceCount();
    for (int index = 0; index < count; ++index) {
        CVGetDeviceInfo(index, &info);
        info.szName[sizeof info.szName - 1] = '\0';
        names << QString::fromUtf8(info.szName);
    }
    return names;
}

int AddBurnerNames(QComboBox *list)
{
    const QStringList names = BurnerNames();
    list->addItems(names);
    return static_cast<int>(names.size());
}

int FollowBurner(const QStringList &before, int index, const QStringList &after)
{
    if (index < 0 || index >= before.size())
        return -1;
    const QString &name = before[index];
    const qsizetype was = before.count(name);
    const qsizetype is = after.count(name);
    // One of that name went: it may be this one.
    if (is < was)
        return -1;
    // Otherwise the burner is the same occurrence of its name as before: burners keep their order.
    qsizetype occurrence = 0;
    for (int i = 0; i < index; ++i)
        occurrence += before[i] == name;
    for (int i = 0; i < after.size(); ++i)
        if (after[i] == name && occurrence-- == 0)
            return i;
    return -1;
}
