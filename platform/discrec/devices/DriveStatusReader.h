// The status of the real drives, read on a thread of its own: a read grabs the drive, and libburn
// waits for it to become ready and moves its tray lock and motor, which takes a second or more.
// Callers get the last status read and never wait for a drive. The reader reads a drive when asked
// (every lastStatus() asks, udev's change events ask through requestRead()), and, for the drives
// that are followed, looks twice a second, without grabbing them, whether another program holds
// them. Each time a read gives another status than the one before, the drive's generation grows
// and the listeners are told.
#ifndef DUPLICATOR_DRIVESTATUSREADER_H
#define DUPLICATOR_DRIVESTATUSREADER_H

#include "DRDevice.h"

#include <QString>

#include <functional>

namespace DriveStatusReader
{

// The last status read of the drive at devNode ("In Transition" and not busy before the first
// read), and a request for a fresh one. Never grabs the drive or waits for it; any thread.
DRDeviceStatusInfo lastStatus(const QString &devNode);
// Asks for a fresh read of devNode; returns at once.
void requestRead(const QString &devNode);

// Follows devNode (counted): its status is read now and kept up to date while it is followed.
void follow(const QString &devNode);
void unfollow(const QString &devNode);

// A burn or erase of this process holds devNode (counted): the reader leaves the drive alone
// meanwhile and reads it again once the last user lets go.
void setInUse(const QString &devNode, bool inUse);

// How many times the status of devNode has changed since it was first read; any thread.
unsigned generation(const QString &devNode);

// Called on the reader's thread whenever a status has changed (generation() says which); the
// callback must not block. Returns an id for removeListener, after whose return no call of that
// listener runs any more.
using Listener = std::function<void()>;
int addListener(Listener listener);
void removeListener(int id);

// Stops the reader's thread, after the read it may be doing, and forgets every status; the next
// call starts it again. For tests that take an emulated drive away.
void stop();

} // namespace DriveStatusReader

#endif
