// A status-changed notification of a burn or an erase: its name and the object whose status
// changed. The object is a burn, an erase, or neither (a notification of something else).
#ifndef DUPLICATOR_DRNOTIFICATION_H
#define DUPLICATOR_DRNOTIFICATION_H

#include <memory>
#include <string>

class DRBurn;
class DRErase;

inline constexpr char kDRBurnStatusChangedNotification[] = "DRBurnStatusChangedNotification";
inline constexpr char kDREraseStatusChangedNotification[] = "DREraseStatusChangedNotification";

struct DRNotification {
    std::string name;
    std::shared_ptr<DRBurn> burn;   // set when the object is a burn
    std::shared_ptr<DRErase> erase; // set when the object is an erase
};

#endif
