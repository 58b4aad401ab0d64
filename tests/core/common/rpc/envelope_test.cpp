/*
 * Checks the XML envelope around RPC messages: a data element of version 1.0, in it a request or
 * response, and in that the message element. Building starts with MakeRequest or MakeResponse on a
 * document; parsing goes the other way and fails with a text for the level that is broken.
 * PackagedResult does this for responses and hands out the payload, which ThrowIfException then
 * turns into a failure if it is an exception element. Texts from a peer are cut to 256 bytes in
 * failures, and quoted requests have their secrets masked.
 */
#include "core/common/rpc/envelope.h"

#include "core/common/rpc/packaged_result.h"
#include "pal/xml/xml.h"
#include "support/failure_text.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using TestSupport::FailureOf;

// Puts the text as it stands into a valid envelope, so a test can break what lies inside it.
std::string Document(const std::string& inner) { return "<data version=\"1.0\">\n" + inner + "</data>\n"; }

TEST(Envelope, ARequestWithOnlyAHeaderPrintsAsFiveLines)
{
    tinyxml2::XMLDocument document;
    // The returned element belongs to the document, so attributes set on it show up when the
    // document is printed.
    tinyxml2::XMLElement* message = Rpc::MakeRequest(document, "closeController");
    Pal::Xml::SetStringAttribute("protocolVersion", "1", message);
    Pal::Xml::SetStringAttribute("softwareVersion", "7.7", message);
    EXPECT_EQ(Pal::Xml::DocumentToString(document), "<data version=\"1.0\">\n"
                                                    "    <request>\n"
                                                    "        <closeController protocolVersion=\"1\" "
                                                    "softwareVersion=\"7.7\"/>\n"
                                                    "    </request>\n"
                                                    "</data>\n");
}

TEST(Envelope, AResponseCarriesItsChildrenOnLinesOfTheirOwn)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* message = Rpc::MakeResponse(document, "getMountPoints");
    {
        Pal::Xml::XmlNewElement list(message, "mountPoints");
    }
    EXPECT_EQ(Pal::Xml::DocumentToString(document), "<data version=\"1.0\">\n"
                                                    "    <response>\n"
                                                    "        <getMountPoints>\n"
                                                    "            <mountPoints/>\n"
                                                    "        </getMountPoints>\n"
                                                    "    </response>\n"
                                                    "</data>\n");
}

TEST(ParsePayload, ReturnsTheMessageElementOfEitherKind)
{
    // The element returned is a node of the caller's document, which must therefore outlive it;
    // hence one document for each of the two parses.
    tinyxml2::XMLDocument requestDocument;
    const tinyxml2::XMLElement* request =
        Rpc::ParseRequestPayload(Document("<request><upload a=\"1\"/></request>"), &requestDocument);
    EXPECT_STREQ(request->Name(), "upload");
    EXPECT_STREQ(request->Attribute("a"), "1");

    tinyxml2::XMLDocument responseDocument;
    // A UTF-8 byte order mark in front is accepted. Of two children the first is returned.
    const tinyxml2::XMLElement* response =
        Rpc::ParseResponsePayload("\xEF\xBB\xBF" + Document("<response><x/><y/></response>"), &responseDocument);
    EXPECT_STREQ(response->Name(), "x");
}

TEST(ParsePayload, RefusesEachBrokenLevelWithItsMessage)
{
    struct Case {
        std::string xml;
        std::string failure;
    };
    // From the outermost level inwards: text, data element, version, request, message element.
    // Parsing a request refuses a response, and plain text inside the request is no message
    // element.
    const std::vector<Case> cases = {
        {"", "Object is not expected to be empty: xml"},
        {"<other version=\"1.0\"><request><a/></request></other>", "No data Element."},
        {"<data><request><a/></request></data>", "Incorrect data element version, expecting 1.0."},
        {"<data version=\"1.1\"><request><a/></request></data>", "Incorrect data element version, expecting 1.0."},
        {"<data version=\"2.0\"><request><a/></request></data>", "Incorrect data element version, expecting 1.0."},
        {"<data version=\"one\"><request><a/></request></data>", "Incorrect data element version, expecting 1.0."},
        {"<data version=\"1.0\"><response><a/></response></data>", "No child element below the data element."},
        {"<data version=\"1.0\"><request>text</request></data>", "RPC payload missing."},
    };
    for (const auto& c : cases) {
        tinyxml2::XMLDocument document;
        EXPECT_EQ(FailureOf([&] { Rpc::ParseRequestPayload(c.xml, &document); }), c.failure) << c.xml;
    }
    EXPECT_EQ(FailureOf([] { Rpc::ParseRequestPayload(Document("<request><a/></request>"), nullptr); }),
              "Null pointer: document");
}

TEST(ParsePayload, AcceptsVersionOneWrittenAsAnInteger)
{
    tinyxml2::XMLDocument document;
    // The version isn't compared as text: "1" passes like "1.0", while "1.1" and "one" are refused
    // above.
    EXPECT_STREQ(Rpc::ParseRequestPayload("<data version=\"1\"><request><a/></request></data>", &document)->Name(),
                 "a");
}

TEST(ParsePayload, QuotesABrokenTextWithItsSecretsMasked)
{
    // The authentication element is left open, so parsing fails and the failure quotes the text.
    const std::string xml = "<data version=\"1.0\"><request><authentication username=\"bob\" "
                            "cleartextPassword=\"hunter2\" connectionID=\"0a1b\"></request></data>";
    tinyxml2::XMLDocument document;
    const std::string failure = FailureOf([&] { Rpc::ParseRequestPayload(xml, &document); });
    // rfind with position 0 tests that the failure starts with this text.
    EXPECT_EQ(failure.rfind("Cannot parse RPC request payload from supplied XML string <data version=\"1.0\">", 0), 0u)
        << failure;
    EXPECT_NE(failure.find("username=\"bob\" cleartextPassword=\"***\" connectionID=\"***\""), std::string::npos)
        << failure;
    EXPECT_NE(failure.find(", : "), std::string::npos) << failure;
    EXPECT_EQ(failure.find("hunter2"), std::string::npos);
    EXPECT_EQ(failure.find("0a1b"), std::string::npos);
}

// A peer decides how long what it sends is: a failure quotes at most 256
// bytes of it, masked first, and says that it cut.
TEST(ParsePayload, QuotesAtMost256BytesOfABrokenTextMaskedFirst)
{
    struct Case {
        const char* name;
        std::string xml;
    };
    const std::string open = "<data version=\"1.0\"><request>";
    // In the first case the password's closing quote lies a megabyte beyond the cut, so cutting
    // before masking would hide from the mask where the value ends. Masked, the password shrinks
    // to three characters; the megabyte of x after it keeps the text long enough to be cut.
    const Case cases[] = {
        {"a password that runs past the cut",
         open + "<authentication username=\"bob\" cleartextPassword=\"" + std::string(1024 * 1024, 'p') + "\" " +
             std::string(1024 * 1024, 'x')},
        {"a megabyte of text", open + "<upload>" + std::string(1024 * 1024, 'x') + "</upload></request>"},
        {"an element name of a thousand bytes that the parser's detail quotes",
         open + "<" + std::string(1000, 'n') + "></request></data>"},
    };
    for (const Case& test : cases) {
        tinyxml2::XMLDocument document;
        const std::string failure = FailureOf([&] { Rpc::ParseRequestPayload(test.xml, &document); });
        EXPECT_EQ(failure.rfind("Cannot parse RPC request payload from supplied XML string " + open, 0), 0u)
            << test.name << ": " << failure.substr(0, 300);
        EXPECT_NE(failure.find("... (cut from "), std::string::npos) << test.name;
        // The quoted document and the parser's detail, each cut.
        EXPECT_LE(failure.size(), 2 * 256 + 200u) << test.name;
        // The fixed words have two p in a row, in "supplied", so three are looked for.
        EXPECT_EQ(failure.find("ppp"), std::string::npos) << test.name;
    }
    tinyxml2::XMLDocument document;
    EXPECT_NE(FailureOf([&] { Rpc::ParseRequestPayload(cases[0].xml, &document); })
                  .find("username=\"bob\" cleartextPassword=\"***"),
              std::string::npos);
}

TEST(ThrowIfException, RaisesAtMost256BytesOfAPeersMessage)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* message = Rpc::MakeResponse(document, "exception");
    Pal::Xml::SetStringAttribute("message", std::string(100000, 'm'), message);
    // The mark gives the full size of 100000 bytes and is added after the 256 that are kept. A
    // text of exactly 256 bytes is raised whole, without a mark.
    EXPECT_EQ(FailureOf([&] { Rpc::ThrowIfException(message); }),
              std::string(256, 'm') + "... (cut from 100000 bytes)");
    Pal::Xml::SetStringAttribute("message", std::string(256, 'm'), message);
    EXPECT_EQ(FailureOf([&] { Rpc::ThrowIfException(message); }), std::string(256, 'm'));
}

TEST(ThrowIfException, RaisesTheMessageOfAnExceptionElementOnly)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* message = Rpc::MakeResponse(document, "exception");
    // An exception element without a message attribute still raises, with a fixed text.
    EXPECT_EQ(FailureOf([&] { Rpc::ThrowIfException(message); }), "No information available.");
    Pal::Xml::SetStringAttribute("message", "Disk %20 full", message);
    // The message is raised as it stands; %20 isn't decoded.
    EXPECT_EQ(FailureOf([&] { Rpc::ThrowIfException(message); }), "Disk %20 full");

    // Another element name passes, so a caller can run a payload through this check before reading
    // it.
    tinyxml2::XMLElement* other = Rpc::MakeResponse(document, "upload");
    EXPECT_NO_THROW(Rpc::ThrowIfException(other));
}

TEST(MakeExceptionResponse, WritesMessageAndTypeWithoutHeader)
{
    // The type written is std::exception though a runtime_error is passed; the other overload
    // takes message and type as given. Markup characters in the message come out escaped.
    EXPECT_EQ(Rpc::MakeExceptionResponse(std::runtime_error("a<b & \"c\"")),
              "<data version=\"1.0\">\n"
              "    <response>\n"
              "        <exception message=\"a&lt;b &amp; &quot;c&quot;\" exceptionType=\"std::exception\"/>\n"
              "    </response>\n"
              "</data>\n");
    EXPECT_NE(Rpc::MakeExceptionResponse("m", "T").find("<exception message=\"m\" exceptionType=\"T\"/>"),
              std::string::npos);
}

TEST(PackagedResult, TakesAFailureResponseApartSoThatTheReaderRaisesIt)
{
    // An exception inside a response is an ordinary payload to the constructor; raising it is left
    // to the later call of ThrowIfException.
    Rpc::PackagedResult result(Rpc::MakeExceptionResponse(std::runtime_error("No such share: media")));
    const tinyxml2::XMLElement* payload = result.GetPayload();
    EXPECT_STREQ(payload->Name(), "exception");
    EXPECT_EQ(FailureOf([&] { Rpc::ThrowIfException(payload); }), "No such share: media");
}

TEST(PackagedResult, RaisesTheOlderFailureFormBeforeLookingForAResponse)
{
    // The older form puts the exception element directly below data. The constructor itself raises
    // it, even when a response stands beside it.
    EXPECT_EQ(FailureOf([] { Rpc::PackagedResult(Document("<exception text=\"Gone\"/><response><a/></response>")); }),
              "Response exception: Gone");
    EXPECT_EQ(FailureOf([] { Rpc::PackagedResult(Document("<exception/>")); }),
              "Response xml contains an exception element without explanatory text.");
}

TEST(PackagedResult, RaisesAtMost256BytesOfThePeersOlderFailureText)
{
    // The 256 bytes count the peer's text alone; the fixed words come before them.
    EXPECT_EQ(FailureOf([] { Rpc::PackagedResult(Document("<exception text=\"" + std::string(5000, 't') + "\"/>")); }),
              "Response exception: " + std::string(256, 't') + "... (cut from 5000 bytes)");
}

TEST(PackagedResult, RefusesEachBrokenLevelWithItsMessage)
{
    struct Case {
        std::string xml;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"<other version=\"1.0\"/>", "No root data Element in response XML."},
        {"<data><response><a/></response></data>", "Wrong version in data tag of response xml, expecting 1.0."},
        {"<data version=\"2.0\"><response><a/></response></data>",
         "Wrong version in data tag of response xml, expecting 1.0."},
        {"<data version=\"1.0\"><request><a/></request></data>",
         "Response xml does not contain a 'response' element "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { Rpc::PackagedResult(std::string(c.xml)); }), c.failure) << c.xml;

    // The failure has none of the response's text before the comma, where the request parser
    // quotes the document.
    const std::string broken = FailureOf([] { Rpc::PackagedResult("<data version=\"1.0\"><response cleartextPassword=\"x"); });
    EXPECT_EQ(broken.rfind("Cannot recover response from supplied XML string, : ", 0), 0u) << broken;

    // A response without a child element passes the constructor and fails on GetPayload.
    Rpc::PackagedResult noPayload(Document("<response>text</response>"));
    EXPECT_EQ(FailureOf([&] { noPayload.GetPayload(); }), "RPC response payload missing.");
}

TEST(PackagedResult, HandsItsDocumentOverWhenMoved)
{
    const std::string disposed = "This object has been disposed (via a move operation)";
    Rpc::PackagedResult first(Document("<response><upload n=\"1\"/></response>"));
    Rpc::PackagedResult second(std::move(first));
    // A moved-from result must fail with a fixed text instead of using a document it no longer
    // holds.
    EXPECT_EQ(FailureOf([&] { first.GetPayload(); }), disposed);
    EXPECT_STREQ(second.GetPayload()->Attribute("n"), "1");

    Rpc::PackagedResult third(Document("<response><other/></response>"));
    // The target already holds a document here, which the move replaces with the one from second.
    third = std::move(second);
    EXPECT_EQ(FailureOf([&] { second.GetPayload(); }), disposed);
    EXPECT_STREQ(third.GetPayload()->Name(), "upload");

    Rpc::PackagedResult& alias = third;
    // Moving an object onto itself must keep its document.
    third = std::move(alias);
    EXPECT_STREQ(third.GetPayload()->Name(), "upload");

    // A default-constructed result holds no document and fails the same way as a moved-from one.
    EXPECT_EQ(FailureOf([] { Rpc::PackagedResult().GetPayload(); }), disposed);
}

} // namespace
