// The burner entries of a list widget: the main window's destination list and the insert-disc
// dialog's burner list are filled alike.
#ifndef DUPLICATOR_BURNERLIST_H
#define DUPLICATOR_BURNERLIST_H

#include <QStringList>

class QComboBox;

// Appends one entry per burner that Corvane lists, in device-index order, showing the burner's
// name (8-bit text read as UTF-8, no item data), and returns how many it appended. One record is
// read into for all burners: a burner whose information cannot be read repeats the name before
// it, an empty one for the first.
int AddBurnerNames(QComboBox *list);

// The names of the burners that Corvane lists now, in device-index order, read as AddBurnerNames
// reads them.
QStringList BurnerNames();

// Where the burner at index of before is in after, the list as it stands once one burner came or
// went (a new burner is appended; one that leaves closes its gap). -1 when index named none, when
// that burner went, or when a burner of the same name went and which one cannot be told.
int FollowBurner(const QStringList &before, int index, const QStringList &after);

#endif
