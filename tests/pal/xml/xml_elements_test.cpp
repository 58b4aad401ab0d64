/*
 * Checks the helpers that look up elements by name, all on one small tree whose ids tell equal
 * names apart. The helpers differ in where they look: the required child among a node's direct
 * children, FindChildElement from a node along its following siblings, and the collecting and
 * descendant searches below a node. The order of results matters as much as the matches, so a
 * change to Tree can alter many expected lists.
 */
#include "pal/xml/xml_elements.h"

#include "pal/diagnostics/exception.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Each element carries an id attribute so that results can be told apart.
const char* const Tree = R"(<root id="root">
    <b id="b1">
        <b id="b1.1">
            <x id="x1"/>
            <b id="b1.1.1"/>
        </b>
        <!-- a comment between elements -->
        <b id="b1.2"/>
    </b>
    <x id="x2">
        <b id="b2.1"/>
    </x>
    <b id="b3"/>
</root>
)";

// The test framework makes a new fixture for each test, so each gets a freshly parsed tree. The
// document owns the elements, and root_ and the results are valid only while it lives.
class XmlElements : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // root_.
        ASSERT_EQ(document_.Parse(Tree), tinyxml2::XML_SUCCESS);
        root_ = document_.RootElement();
    }

    // A template because the searches return vectors of const or of plain element pointers,
    // depending on the node passed in.
    template <typename Element>
    static std::vector<std::string> Ids(const std::vector<Element*>& elements)
    {
        std::vector<std::string> ids;
        for (const auto* element : elements)
            ids.push_back(element->Attribute("id"));
        return ids;
    }

    // A failed lookup becomes a readable mismatch instead of a null dereference.
    static std::string Id(const tinyxml2::XMLElement* element)
    {
        return element == nullptr ? "<none>" : element->Attribute("id");
    }

    tinyxml2::XMLDocument document_;
    tinyxml2::XMLElement* root_ = nullptr;
};

TEST_F(XmlElements, RequiredChildIsTheFirstDirectChild)
{
    EXPECT_EQ(Id(Pal::Xml::GetRequiredChildElement(root_, "b")), "b1");
    EXPECT_EQ(Id(Pal::Xml::GetRequiredChildElement(&document_, "root")), "root");
    const tinyxml2::XMLNode* constRoot = root_;
    EXPECT_EQ(Id(Pal::Xml::GetRequiredChildElement(constRoot, "x")), "x2");
}

TEST_F(XmlElements, MissingRequiredChildNamesIt)
{
    // Grandchildren do not count, and names are case-sensitive.
    EXPECT_THAT([&] { Pal::Xml::GetRequiredChildElement(&document_, "b"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: b")));
    EXPECT_THAT([&] { Pal::Xml::GetRequiredChildElement(root_, "B"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: B")));
}

TEST_F(XmlElements, FindChildLooksAtTheNodeAndItsFollowingSiblings)
{
    tinyxml2::XMLNode* first = root_->FirstChild();
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(first, "b")), "b1");
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(first, "x")), "x2");
    // The search starts at x2 and does not look back, so b1 is passed over. b2.1 is a child of x2,
    // not a sibling, which leaves b3.
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(first->NextSibling(), "b")), "b3");
    EXPECT_EQ(Pal::Xml::FindChildElement(first, "root"), nullptr);
    EXPECT_EQ(Pal::Xml::FindChildElement(static_cast<tinyxml2::XMLNode*>(nullptr), "b"), nullptr);
    // Not recursive: the x inside b1 is not found from b1's own level.
    EXPECT_EQ(Pal::Xml::FindChildElement(first, "x", false), Pal::Xml::FindChildElement(first, "x"));
}

TEST_F(XmlElements, RecursiveFindChildReturnsTheFirstMatchInDocumentOrder)
{
    tinyxml2::XMLNode* first = root_->FirstChild();
    // x1 lies three levels down but comes before x2 in the text, so depth does not count against
    // it.
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(first, "x", true)), "x1");
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(first, "b", true)), "b1");
    const tinyxml2::XMLNode* constFirst = first->NextSibling();
    // Starting at x2, its children are searched before the next sibling, so b2.1 wins over b3.
    EXPECT_EQ(Id(Pal::Xml::FindChildElement(constFirst, "b", true)), "b2.1");
    EXPECT_EQ(Pal::Xml::FindChildElement(first, "nothing", true), nullptr);
}

TEST_F(XmlElements, CollectGivesDescendantsInPostOrder)
{
    // Children come before their parent: b1.1.1, then b1.1, then b1.2, and only then b1. The walk
    // also passes through x2, which does not match, to reach b2.1, and steps over the comment node
    // before b1.2.
    EXPECT_EQ(Ids(Pal::Xml::CollectElements(root_, "b")),
              (std::vector<std::string>{"b1.1.1", "b1.1", "b1.2", "b1", "b2.1", "b3"}));
    EXPECT_EQ(Ids(Pal::Xml::CollectElements(&document_, "root")), (std::vector<std::string>{"root"}));
    const tinyxml2::XMLNode* constRoot = root_;
    EXPECT_EQ(Ids(Pal::Xml::CollectElements(constRoot, "x")), (std::vector<std::string>{"x1", "x2"}));
    // The node itself is never part of the result.
    EXPECT_TRUE(Pal::Xml::CollectElements(root_, "root").empty());
}

// The second call adds b2.1 behind x1 and x2, so one vector can gather several searches.
TEST_F(XmlElements, CollectIntoTheCallersVectorAppends)
{
    std::vector<tinyxml2::XMLElement*> found;
    Pal::Xml::CollectElements(root_, "x", found);
    Pal::Xml::CollectElements(root_->FirstChildElement("x"), "b", found);
    EXPECT_EQ(Ids(found), (std::vector<std::string>{"x1", "x2", "b2.1"}));
}

TEST_F(XmlElements, FindDescendantGivesTheInnermostOfNestedMatches)
{
    // The result is the first entry of the post-order list above, not the outermost b1.
    EXPECT_EQ(Id(Pal::Xml::FindDescendantElement(root_, "b")), "b1.1.1");
    const tinyxml2::XMLNode* constX = root_->FirstChildElement("x");
    EXPECT_EQ(Id(Pal::Xml::FindDescendantElement(constX, "b")), "b2.1");
    EXPECT_EQ(Pal::Xml::FindDescendantElement(root_, "nothing"), nullptr);
}

// The casts pick the const or the plain overload. FindChildElement differs: it takes a null node
// as an empty list and returns null.
TEST_F(XmlElements, NullParentFails)
{
    const auto refused = ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: Parent XML node."));
    EXPECT_THAT([] { Pal::Xml::CollectElements(static_cast<tinyxml2::XMLNode*>(nullptr), "b"); }, refused);
    EXPECT_THAT([] { Pal::Xml::CollectElements(static_cast<const tinyxml2::XMLNode*>(nullptr), "b"); }, refused);
    EXPECT_THAT([] { Pal::Xml::FindDescendantElement(static_cast<tinyxml2::XMLNode*>(nullptr), "b"); }, refused);
}

} // namespace
