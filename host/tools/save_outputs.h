// Where the zelto tool saves the timelines of a make, and the save itself: all of them or none.
#pragma once

#include <string>
#include <vector>

#include "host/tools/cancel_watch.h"
#include "host/tools/read_files.h"
#include "platform/win32/replace_file.h"

namespace host {

// Keeps the standard descriptors the tool was started without taken, so that nothing it opens becomes
// standard input, output or error; what is written to a closed one is refused as an output and fails as
// a message. First thing in the program.
void HoldStandardDescriptors();
// Whether the tool was started with descriptor fd (0, 1 or 2) closed.
bool StandardDescriptorClosed(int fd);

// The number of the descriptor of this process that name leads to, or -1 when it leads elsewhere (or
// cannot be followed). The name is followed link by link, as opening it would, up to a bounded number
// of links: a name whose folder is this process's descriptor folder (/proc/self/fd, /proc/<its pid>/fd,
// /proc/thread-self/fd, /dev/fd) names the descriptor its last part numbers, open or not. Without /proc
// these names, and /dev/stdout and its kin, are known by their text. A name that leads to the same file
// as a descriptor does not: the file is meant, not the descriptor.
int OwnDescriptorOf(const std::string& name);

// Whether an output name means standard output: none, or "-".
inline bool NamesStandardOutput(const std::string& name) {
    return name.empty() || name == "-";
}

// The timelines of a make, in this order: the production's (kind null), then the title's and the
// credits' when they are asked for ("title", "credits"), which are saved beside it.
using OutputKinds = std::vector<const char*>;

// Where the outputs go, found before anything is written.
struct OutputPlan {
    int descriptor = -1; // one of the tool's own descriptors, written into as it is
    std::vector<std::string> names;
    std::vector<platform::WriteTarget> targets;
    // What the checks could not tell, for a warning ("<file> (a video of the project) cannot be looked
    // up: ...; the output is not checked against it").
    std::vector<std::string> cannotTell;
};

// Finds where the outputs named after name go ("" or "-": standard output), and refuses what may not be
// written, before anything is: a folder or a socket; a pipe or a device among files side by side
// (renaming over a device would remove it); two outputs that are one file; a file the run reads, also
// behind a descriptor, or one on the file system of a file the run reads but cannot look up; a
// descriptor that is closed or is where the tool's messages go; a file that may not be replaced (its
// permissions, its flags or its folder's, a mount point); and, with the title or the credits, one of the
// tool's own descriptors, which they cannot lie beside. 0, or the status of the failure, which is said.
int PlanOutputs(const std::string& name, const OutputKinds& kinds, const RunInputs& inputs, OutputPlan* plan);

// Saves the timelines (one for each kind, in the same order) where they were asked, all or nothing: on
// standard output (-o - or no -o) or one of the tool's own descriptors (/dev/stdout), written at its
// place; into a pipe, terminal or device named by -o, written as it is; or as files. A name is followed
// through its links to the file it leads to, and that file is replaced, so a link stays a link (a link
// to nothing is refused); the title and the credits lie beside that file, named after it. Each file is
// written under a temporary name beside it, and renamed over it only once all are complete and every
// check is done, so a reader never finds half a timeline and earlier files stay whole until then; a
// replaced file keeps its permission bits, and one the user may not write is refused before anything is
// written. A file another program replaces between the plan and the save is looked up and checked again.
// The renames of a set take turns with other saves of this tool into the same folder. A cancel before
// the renames saves nothing; waits for a pipe end at a cancel.
int SaveOutputs(const std::string& name, const OutputKinds& kinds, const std::vector<std::string>& timelines,
                const RunInputs& inputs, CancelWatch& watch);

} // namespace host
