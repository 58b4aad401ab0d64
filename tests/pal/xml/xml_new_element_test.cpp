/*
 * Checks the scope object that creates an element at once but links it into the tree only when it
 * is destroyed. The order in which scopes end therefore decides the order of siblings, and an open
 * element cannot be reached from its parent. The tests look at the tree while scopes are open,
 * after they close and after an exception.
 */
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_document.h"
#include "pal/xml/xml_new_element.h"

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Pal::Xml::XmlNewElement;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(XmlNewElement, RefusesMissingTags)
{
    tinyxml2::XMLDocument document;
    const auto refused = ThrowsMessage<Pal::RuntimeException>(StrEq("Must supply an XML tag name"));
    // A bare literal, a std::string and a null pointer are tried in turn, since a tag may arrive
    // in each form.
    EXPECT_THAT([&] { XmlNewElement scope(&document, ""); }, refused);
    EXPECT_THAT([&] { XmlNewElement scope(&document, std::string()); }, refused);
    EXPECT_THAT([&] { XmlNewElement scope(&document, static_cast<const char*>(nullptr)); }, refused);
    tinyxml2::XMLElement* parent = document.NewElement("parent");
    // Linked by hand, because an element made by a scope would not be in the document yet.
    document.InsertEndChild(parent);
    EXPECT_THAT([&] { XmlNewElement scope(parent, ""); }, refused);
    EXPECT_THAT([&] { XmlNewElement scope(parent, std::string()); }, refused);
    // The parent is still empty, so the refused scopes linked nothing.
    EXPECT_EQ(Pal::Xml::DocumentToString(document), "<parent/>\n");
}

TEST(XmlNewElement, RefusesAMissingDocumentOrParent)
{
    EXPECT_THAT([] { XmlNewElement scope(static_cast<tinyxml2::XMLDocument*>(nullptr), "data"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: document")));
    EXPECT_THAT([] { XmlNewElement scope(static_cast<tinyxml2::XMLElement*>(nullptr), "data"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: parent")));
}

TEST(XmlNewElement, LinksTheElementOnlyWhenTheScopeEnds)
{
    tinyxml2::XMLDocument document;
    {
        XmlNewElement root(&document, "data");
        {
            XmlNewElement child(root.Element(), std::string("child"));
            EXPECT_EQ(child.Element()->Parent(), nullptr);
            EXPECT_EQ(root.Element()->FirstChild(), nullptr);
        }
        // The child is linked once its own scope has ended, but the document stays empty until
        // root's scope ends too.
        EXPECT_EQ(root.Element()->FirstChildElement("child")->Parent(), root.Element());
        EXPECT_EQ(document.FirstChild(), nullptr);
    }
    EXPECT_STREQ(document.FirstChildElement()->Name(), "data");
}

TEST(XmlNewElement, SiblingsAppearInTheOrderTheirScopesEnd)
{
    tinyxml2::XMLDocument document;
    {
        XmlNewElement root(&document, "root");
        {
            XmlNewElement a(root.Element(), "a");
            {
                XmlNewElement b(root.Element(), "b"); // ends first, so comes first
            }
        }
        // By now a has been linked behind b, so c becomes the third child.
        XmlNewElement c(root.Element(), "c");
    }
    EXPECT_EQ(Pal::Xml::DocumentToString(document), "<root>\n    <b/>\n    <a/>\n    <c/>\n</root>\n");
}

// Unwinding destroys the scopes innermost first: grandchild joins child, child joins root, and
// root joins the document. What was built before the failure is therefore kept whole.
TEST(XmlNewElement, AFailureInsideOpenScopesLeavesAConsistentTree)
{
    tinyxml2::XMLDocument document;
    try {
        // The scopes are declared inside the try block, so they have ended before the handler is
        // entered and the tree can be printed afterwards.
        XmlNewElement root(&document, "root");
        XmlNewElement child(root.Element(), "child");
        XmlNewElement grandchild(child.Element(), "grandchild");
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Pal::Xml::DocumentToString(document),
              "<root>\n    <child>\n        <grandchild/>\n    </child>\n</root>\n");
}

} // namespace
