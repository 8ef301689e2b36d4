// The skin's time: the one replaceable source of "now" (the skin never reads
// the wall clock on its own), the hand angles of a time and the moment a
// countdown runs to.
#pragma once



#include "core/qsf_platform.h"

// Answers the current local date-time. Tests install a fixed one.
using tSkinTimeSource = TDateTime (*)();
// Installs a source (nullptr restores the wall clock) and answers the one it replaced.
tSkinTimeSource skin_time_source_set(tSkinTimeSource source);
TDateTime skin_time_now();

// The hand angles of a time: second, minute and hour in degrees.
void hand_angles(const rTime& time, bool smooth, double& hour, double& minute, double& second);

// The moment a countdown runs to, seen at now (whole seconds count): the
// event's own date and time; with the annual option and that moment past,
// the event's day and time in now's year, or in the next one when that has
// passed too. An annual 29 February falls on 28 February in a common year.
// The face's annual span, the balloon's dates and the day's tasks all take
// their moment from here. False when the calendar cannot hold the moment.
bool countdown_moment(const rDate& date, const rTime& time, bool annual, TDateTime now, TDateTime& moment);
