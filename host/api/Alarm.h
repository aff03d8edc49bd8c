// Alarm: a message that is raised, confirmed and cleared, with its id and state times.
#pragma once

#include "host/api/Localizable.h"

#include <cstdint>

namespace ZuvoSrv {

// Holds an alarm's id, its state, its confirmation state and the times it was cleared and
// confirmed, on top of what LocalizableBase carries. The setters store values as given and never
// check that state and times agree.
class Alarm : public LocalizableBase {
public:
    // A new alarm has id 0, state Raised and confirmation state NotSupported.
    Alarm() = default;

    int32_t id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    // A zero timestamp (the epoch) means "not yet".
    Timestamp time_cleared() const { return timeCleared_; }
    void set_time_cleared(Timestamp t) { timeCleared_ = t; }
    Timestamp time_confirmed() const { return timeConfirmed_; }
    void set_time_confirmed(Timestamp t) { timeConfirmed_ = t; }
    AlarmState alarm_state() const { return alarmState_; }
    void set_alarm_state(AlarmState s) { alarmState_ = s; }
    AlarmConfirmationState confirmation_state() const { return confirmationState_; }
    void set_confirmation_state(AlarmConfirmationState s) { confirmationState_ = s; }

    friend bool operator==(const Alarm& a, const Alarm& b);
    friend bool operator!=(const Alarm& a, const Alarm& b) { return !(a == b); }
    friend bool operator<(const Alarm& a, const Alarm& b);
    // <=, > and >= are all built from operator< alone, so changing its order changes every
    // comparison here.
    friend bool operator<=(const Alarm& a, const Alarm& b) { return !(b < a); }
    friend bool operator>(const Alarm& a, const Alarm& b) { return b < a; }
    friend bool operator>=(const Alarm& a, const Alarm& b) { return !(a < b); }

private:
    int32_t id_ = 0;
    Timestamp timeCleared_;
    Timestamp timeConfirmed_;
    // Raised is the starting state, which matches the "not yet" timestamps.
    AlarmState alarmState_ = AlarmState::Raised;
    AlarmConfirmationState confirmationState_ = AlarmConfirmationState::NotSupported;
};

} // namespace ZuvoSrv
