/*
 * Checks the exception helpers: the text and type of what they throw, and that the argument checks
 * return quietly for good values.
 */
#include "pal/diagnostics/exception.h"

#include <gtest/gtest.h>

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture. When nothing is thrown,
// the marker text makes the comparison fail readably; an exception of another type passes through
// to the test framework.
std::string MessageOf(void (*failing)())
{
    try {
        failing();
    } catch (const Pal::RuntimeException& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(ThrowRuntimeException, ThrowsTheStreamTextUnchanged)
{
    EXPECT_EQ(MessageOf([] {
        auto message = Pal::MessageStream();
        // MessageStream writes a bool as a word, where a default std::ostringstream would write 1
        // or 0.
        message << "Flag was " << true << " and " << false;
        Pal::ThrowRuntimeException(message);
    }),
              "Flag was true and false");
}

TEST(ThrowRuntimeException, IsCaughtAsStandardRuntimeError)
{
    // An ordinary std::ostringstream is accepted too, and an empty message still throws.
    EXPECT_THROW(
        {
            std::ostringstream message;
            Pal::ThrowRuntimeException(message);
        },
        std::runtime_error);
}

TEST(ArgumentChecks, PassingValuesReturn)
{
    int value = 0;
    int* pointer = &value;
    EXPECT_NO_THROW(Pal::ThrowIfNull(pointer, "pointer"));
    EXPECT_NO_THROW(Pal::ThrowIfEmpty("x", "text"));
}

TEST(ArgumentChecks, FailuresNameTheArgument)
{
    EXPECT_EQ(MessageOf([] {
        const char* pointer = nullptr;
        Pal::ThrowIfNull(pointer, "XML element cannot be null");
    }),
              "Null pointer: XML element cannot be null");
    EXPECT_EQ(MessageOf([] { Pal::ThrowIfEmpty("", "username"); }),
              "Object is not expected to be empty: username");
    EXPECT_EQ(MessageOf([] { Pal::ThrowEmptyValue("transferID"); }),
              "Value is not expected to be empty: transferID");
}

} // namespace
