// What a guard that stands before a save or a change finds, in three answers: safe (go on); harm shown
// (refuse, naming it: the output is an input, a set would be mixed, someone would gain rights, a file
// would be lost); or that it cannot tell (a call this file system does not support, a mount that does not
// answer, a lock another program holds): then what was done before the guard is done, and said where it
// matters. A guard never refuses or waits only because it cannot tell.
#pragma once

#include <utility>

#include "platform/win32/regular_file.h"

namespace platform {

struct Verdict {
    enum class Answer { Safe, Harm, CannotTell };
    Answer answer = Answer::Safe;
    OpenProblem why; // the harm, or what could not be told

    static Verdict Safe() { return {}; }
    static Verdict Harm(OpenProblem why) { return {Answer::Harm, std::move(why)}; }
    static Verdict CannotTell(OpenProblem why) { return {Answer::CannotTell, std::move(why)}; }

    bool IsHarm() const { return answer == Answer::Harm; }
    bool IsCannotTell() const { return answer == Answer::CannotTell; }
    // The first harm of the two, else the first that cannot tell, else safe.
    Verdict And(Verdict other) const {
        if (IsHarm() || (!other.IsHarm() && (IsCannotTell() || !other.IsCannotTell()))) {
            return *this;
        }
        return other;
    }
};

} // namespace platform
