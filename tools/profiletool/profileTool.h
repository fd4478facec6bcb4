// The profile tool: reads, writes and lists profile files with the
// firmware's own profile engine, and turns scrambled files into plain ones
// and back. For firmware engineers who meet these files on a device.
#ifndef QUORVI_TOOLS_PROFILETOOL_PROFILETOOL_H_
#define QUORVI_TOOLS_PROFILETOOL_PROFILETOOL_H_

#include <ostream>

// Runs one command line. Output goes to out, messages to err. Returns the
// exit status: 0 on success, 1 when the file or the value fails, 2 for a
// bad command line.
int RunProfileTool(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif  // QUORVI_TOOLS_PROFILETOOL_PROFILETOOL_H_
