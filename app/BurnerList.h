// The burner entries of a list widget: the main window's destination list and the insert-disc
// dialog's burner list are filled alike.
#ifndef DUPLICATOR_BURNERLIST_H
#define DUPLICATOR_BURNERLIST_H

class QComboBox;

// Appends one entry per burner that Corvane lists, in device-index order, showing the burner's
// name (8-bit text read as UTF-8, no item data), and returns how many it appended. One record is
// read into for all burners: a burner whose information cannot be read repeats the name before
// it, an empty one for the first.
int AddBurnerNames(QComboBox *list);

#endif
