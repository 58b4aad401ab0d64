#pragma once

// Programs run as an ordinary user, whom the permission bits bind as they
// do not bind root: root reads a folder of mode 000 all the same.
//
//     const std::string cannot = TestSupport::WhyNobodyCannotRunIn(folder, program);
//     if (!cannot.empty())
//         GTEST_SKIP() << "Not run as an ordinary user: " << cannot;
//     TestSupport::RunProgram(TestSupport::SetPriv(), TestSupport::AsNobody(program, arguments));

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

// The user and its group.
constexpr uid_t Nobody = 65534;

// The program that drops the privileges (util-linux).
const char* SetPriv();
// SetPriv's arguments that run the program with its arguments as Nobody,
// in its group and no other.
std::vector<std::string> AsNobody(const std::string& program, const std::vector<std::string>& arguments);
// Empty when the program can run as Nobody with the folder as its working
// folder, else why not.
std::string WhyNobodyCannotRunIn(const std::string& folder, const std::string& program);

} // namespace TestSupport
