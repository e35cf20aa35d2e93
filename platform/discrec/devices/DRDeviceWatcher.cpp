#include "DRDeviceWatcher.h"

#include "DriveStatusReader.h"
#include "UdevDrives.h"
#include "VirtualBurner.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <libudev.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

namespace
{

constexpr uint32_t kRootMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Inside a burner folder: the medium file and its shaping files made, removed, renamed or
// written and closed. A write counts once, when its writer closes the file.
constexpr uint32_t kBurnerMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The files of a virtual burner that make its status.
const char *const kMediumFiles[] = {VirtualBurner::kMediumFile, VirtualBurner::kTypeFile,
                                    VirtualBurner::kCapacityFile};
constexpr size_t kMediumFileCount = std::size(kMediumFiles);

bool isMediumFileName(const char *name)
{
    for (const char *file : kMediumFiles)
        if (qstrcmp(name, file) == 0)
            return true;
    return false;
}

// What the files of a virtual burner's medium look like now; a status change is a change of it.
struct MediumSignature {
    struct File {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const File &o) const
        {
            return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    File files[kMediumFileCount];
    bool operator==(const MediumSignature &o) const
    {
        return std::equal(std::begin(files), std::end(files), std::begin(o.files));
    }
    bool operator!=(const MediumSignature &o) const { return !(*this == o); }

    static MediumSignature of(const QString &folder)
    {
        MediumSignature s;
        for (size_t i = 0; i < kMediumFileCount; ++i) {
            const QByteArray path =
                (folder + QLatin1Char('/') + QLatin1String(kMediumFiles[i])).toLocal8Bit();
            struct stat st;
            if (::stat(path.constData(), &st) == 0) {
                s.files[i].exists = true;
                s.files[i].inode = st.st_ino;
                s.files[i].size = st.st_size;
                s.files[i].mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
            }
        }
        return s;
    }
};

struct Entry {
    DRDeviceRef device;
    bool announced = false;
    int watch = -1; // inotify watch of a virtual burner's folder
    MediumSignature signature;
    unsigned generation = 0; // a drive's status generation last told (DriveStatusReader)
};

enum class Note { Appeared, Disappeared, StatusChanged };

} // namespace

struct DRDeviceWatcher::Private {
    DRDeviceObserver *observer = nullptr;
    QObject context; // owns the notifiers; queued calls die with it
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    udev *udevContext = nullptr;
    udev_monitor *monitor = nullptr;
    int readerListener = -1; // the drive status reader's listener, once udev is watched
    int readerFd = -1;       // the eventfd by which that listener wakes this thread

    int inotifyFd = -1;
    int rootWatch = -1;
    QString root;

    std::vector<Entry> entries; // in the order of their appeared notifications
    bool initialPending = true; // the burners found by start() are not announced yet

    std::vector<Entry>::iterator findPath(DRDeviceKind kind, const QString &path)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->device->kind() == kind && it->device->path() == path)
                return it;
        return entries.end();
    }

    // Delivers notes in order; stops when an observer call destroyed the watcher.
    void deliver(const std::vector<std::pair<Note, DRDeviceRef>> &notes)
    {
        const std::shared_ptr<bool> guard = alive;
        for (const auto &note : notes) {
            switch (note.first) {
            case Note::Appeared:
                observer->deviceAppeared(note.second);
                break;
            case Note::Disappeared:
                observer->deviceDisappeared(note.second);
                break;
            case Note::StatusChanged:
                observer->deviceStatusChanged(note.second);
                break;
            }
            if (!*guard)
                return;
        }
    }

    // Adds a burner; announced at once unless the first announcements are still to come.
    void add(Entry entry, std::vector<std::pair<Note, DRDeviceRef>> &notes)
    {
        follow(entry);
        entry.announced = !initialPending;
        if (entry.announced)
            notes.emplace_back(Note::Appeared, entry.device);
        entries.push_back(std::move(entry));
    }

    void remove(std::vector<Entry>::iterator it, std::vector<std::pair<Note, DRDeviceRef>> &notes)
    {
        if (it->watch >= 0 && inotifyFd >= 0)
            inotify_rm_watch(inotifyFd, it->watch);
        if (it->announced)
            notes.emplace_back(Note::Disappeared, it->device);
        unfollow(it->device);
        entries.erase(it);
    }

    // A listed drive's status is kept up to date by the drive status reader.
    static void follow(Entry &entry)
    {
        if (entry.device->kind() != DRDeviceKind::Drive)
            return;
        DriveStatusReader::follow(entry.device->path());
        entry.generation = DriveStatusReader::generation(entry.device->path());
    }
    static void unfollow(const DRDeviceRef &device)
    {
        if (device->kind() == DRDeviceKind::Drive)
            DriveStatusReader::unfollow(device->path());
    }

    // The reader read another status of some drive: a status change of each listed drive whose
    // generation moved on.
    void readerChanged()
    {
        std::uint64_t count = 0;
        while (::read(readerFd, &count, sizeof count) > 0) {
        }
        std::vector<std::pair<Note, DRDeviceRef>> notes;
        for (Entry &e : entries) {
            if (e.device->kind() != DRDeviceKind::Drive)
                continue;
            const unsigned now = DriveStatusReader::generation(e.device->path());
            if (now == e.generation)
                continue;
            e.generation = now;
            if (e.announced)
                notes.emplace_back(Note::StatusChanged, e.device);
        }
        deliver(notes);
    }

    void announceInitial()
    {
        initialPending = false;
        const std::shared_ptr<bool> guard = alive;
        // One at a time: an observer may run a nested event loop that changes the entries.
        for (;;) {
            auto it = entries.begin();
            while (it != entries.end() && it->announced)
                ++it;
            if (it == entries.end())
                return;
            it->announced = true;
            const DRDeviceRef device = it->device;
            observer->deviceAppeared(device);
            if (!*guard)
                return;
        }
    }

    Entry virtualEntry(const QString &folder)
    {
        Entry e;
        e.device = DRDevice::makeVirtual(folder);
        if (inotifyFd >= 0)
            e.watch = inotify_add_watch(inotifyFd, folder.toLocal8Bit().constData(), kBurnerMask);
        e.signature = MediumSignature::of(folder); // after the watch: no change slips between
        return e;
    }

    void rescanVirtual(std::vector<std::pair<Note, DRDeviceRef>> &notes)
    {
        const QStringList folders = VirtualBurner::burnerFolders(root);
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->device->kind() == DRDeviceKind::Virtual &&
                !folders.contains(it->device->path())) {
                const auto offset = it - entries.begin();
                remove(it, notes);
                it = entries.begin() + offset;
            } else {
                ++it;
            }
        }
        for (const QString &folder : folders)
            if (findPath(DRDeviceKind::Virtual, folder) == entries.end())
                add(virtualEntry(folder), notes);
    }

    void readInotify()
    {
        std::vector<std::pair<Note, DRDeviceRef>> notes;
        bool rootChanged = false;
        bool overflow = false; // events were lost: look at everything again
        std::set<int> touched;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t offset = 0; offset < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += sizeof(inotify_event) + ev->len;
                if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                    rootChanged = overflow = true;
                } else if (ev->wd == rootWatch) {
                    if ((ev->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
                        rootChanged = true;
                } else if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                    rootChanged = true;
                } else if (ev->len > 0 && isMediumFileName(ev->name)) {
                    touched.insert(ev->wd);
                }
            }
        }
        if (rootChanged)
            rescanVirtual(notes);
        for (Entry &e : entries) {
            if (e.watch < 0 || (!overflow && !touched.count(e.watch)))
                continue;
            const MediumSignature now = MediumSignature::of(e.device->path());
            if (now == e.signature)
                continue;
            e.signature = now;
            if (e.announced)
                notes.emplace_back(Note::StatusChanged, e.device);
        }
        deliver(notes);
    }

    void readUdev()
    {
        const UdevDrives::Event event = UdevDrives::readEvent(monitor);
        if (!event.drive || event.action == UdevDrives::Action::Other)
            return;
        std::vector<std::pair<Note, DRDeviceRef>> notes;
        auto it = findPath(DRDeviceKind::Drive, event.drive->path());
        switch (event.action) {
        case UdevDrives::Action::Removed:
            if (it != entries.end())
                remove(it, notes);
            break;
        case UdevDrives::Action::Added:
        case UdevDrives::Action::Changed:
            if (it != entries.end() && *it->device != *event.drive) // another drive on the node
                remove(it, notes), it = entries.end();
            if (it == entries.end()) {
                Entry e;
                e.device = event.drive;
                add(std::move(e), notes);
            } else if (event.action == UdevDrives::Action::Changed) {
                DriveStatusReader::requestRead(it->device->path());
                if (it->announced)
                    notes.emplace_back(Note::StatusChanged, it->device);
            }
            break;
        case UdevDrives::Action::Other:
            break;
        }
        deliver(notes);
    }

    void startUdev()
    {
        udevContext = udev_new();
        if (!udevContext)
            return;
        monitor = UdevDrives::openMonitor(udevContext); // before listing: no arrival is missed
        // The reader calls on its own thread and only rings this thread's bell: what changed is
        // read from the reader here.
        readerFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (readerFd >= 0) {
            auto *bell = new QSocketNotifier(readerFd, QSocketNotifier::Read, &context);
            QObject::connect(bell, &QSocketNotifier::activated, &context,
                             [this] { readerChanged(); });
            readerListener = DriveStatusReader::addListener([fd = readerFd] {
                const std::uint64_t one = 1;
                if (::write(fd, &one, sizeof one) < 0) {
                    // the bell is rung already (the counter is full): nothing is lost
                }
            });
        }
        for (const DRDeviceRef &drive : UdevDrives::listDrives(udevContext)) {
            Entry e;
            e.device = drive;
            follow(e);
            entries.push_back(std::move(e));
        }
        if (monitor) {
            auto *notifier =
                new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, &context);
            QObject::connect(notifier, &QSocketNotifier::activated, &context,
                             [this] { readUdev(); });
        }
    }

    void startVirtual()
    {
        root = VirtualBurner::rootFolder();
        if (root.isEmpty() || !QFileInfo(root).isDir())
            return;
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd >= 0) {
            rootWatch = inotify_add_watch(inotifyFd, root.toLocal8Bit().constData(), kRootMask);
            auto *notifier = new QSocketNotifier(inotifyFd, QSocketNotifier::Read, &context);
            QObject::connect(notifier, &QSocketNotifier::activated, &context,
                             [this] { readInotify(); });
        }
        for (const QString &folder : VirtualBurner::burnerFolders(root))
            entries.push_back(virtualEntry(folder));
    }
};

DRDeviceWatcher::DRDeviceWatcher(DRDeviceObserver *observer) : d(new Private)
{
    d->observer = observer;
}

DRDeviceWatcher::~DRDeviceWatcher()
{
    *d->alive = false;
    if (d->readerListener >= 0)
        DriveStatusReader::removeListener(d->readerListener); // no call is posted after this
    for (const Entry &e : d->entries)
        Private::unfollow(e.device);
    // The notifiers go with the context, before their descriptors are closed.
    const auto children = d->context.children();
    for (QObject *child : children)
        delete child;
    if (d->inotifyFd >= 0)
        ::close(d->inotifyFd);
    if (d->readerFd >= 0)
        ::close(d->readerFd);
    if (d->monitor)
        udev_monitor_unref(d->monitor);
    if (d->udevContext)
        udev_unref(d->udevContext);
}

int DRDeviceWatcher::start()
{
    d->startUdev();
    d->startVirtual();
    QMetaObject::invokeMethod(
        &d->context, [p = d.get()] { p->announceInitial(); }, Qt::QueuedConnection);
    return static_cast<int>(d->entries.size());
}
