#pragma once

#include <string>

namespace AccountImportTest {

// An account line that expires in 2100; the password is the name and "-pw".
inline std::string Line(const std::string& name, const std::string& home,
                        const std::string& flags = "false,true,false,false")
{
    return name + ",4102444800," + flags + ",,," + home + "," + name + "-pw\n";
}

} // namespace AccountImportTest
