/*
 * Searches tinyxml2 trees for elements by exact tag, in two different orders. FindChildElement
 * runs along a sibling list and tests a node before looking inside it, while CollectElements and
 * FindDescendantElement start below a node and test a child after its contents. For nested matches
 * the two can therefore return different elements. The const overloads hold the logic, and the
 * non-const ones cast to const, call them and cast the result back. A null start is an empty list
 * to FindChildElement, but a failure to the functions that take a parent.
 */
#include "pal/xml/xml_elements.h"

#include "pal/diagnostics/exception.h"

namespace Pal::Xml {

namespace {

const tinyxml2::XMLElement* AsMatch(const tinyxml2::XMLNode* node, const std::string& name)
{
    // ToElement gives null for text, comments, declarations and the document itself, so callers
    // may pass any non-null node and such a node simply does not match.
    const tinyxml2::XMLElement* element = node->ToElement();
    return element != nullptr && name == element->Name() ? element : nullptr;
}

void CheckParent(const tinyxml2::XMLNode* node) { Pal::ThrowIfNull(node, "Parent XML node."); }

void CollectBelow(const tinyxml2::XMLNode* node, const std::string& name,
                  std::vector<const tinyxml2::XMLElement*>& result)
{
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // Descending before testing the child is what makes the order post-order: below a node
        // holding <a><b><a/></b></a>, the inner a is pushed first and the outer a second.
        CollectBelow(child, name, result);
        if (const tinyxml2::XMLElement* match = AsMatch(child, name))
            result.push_back(match);
    }
}

// The first match of CollectBelow's order, without collecting the rest.
const tinyxml2::XMLElement* FirstBelow(const tinyxml2::XMLNode* node, const std::string& name)
{
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const tinyxml2::XMLElement* inner = FirstBelow(child, name))
            return inner;
        if (const tinyxml2::XMLElement* match = AsMatch(child, name))
            return match;
    }
    return nullptr;
}

// The non-const forms share the const search: what it finds lies in the
// caller's own, modifiable tree.
tinyxml2::XMLElement* Mutable(const tinyxml2::XMLElement* element)
{
    return const_cast<tinyxml2::XMLElement*>(element);
}

} // namespace

const tinyxml2::XMLElement* GetRequiredChildElement(const tinyxml2::XMLNode* node, const char* name)
{
    CheckParent(node);
    // tinyxml2 takes a null name to mean any tag, so the lookup would then yield the first child
    // element whatever it is called.
    const tinyxml2::XMLElement* child = node->FirstChildElement(name);
    Pal::ThrowIfNull(child, name);
    return child;
}

tinyxml2::XMLElement* GetRequiredChildElement(tinyxml2::XMLNode* node, const char* name)
{
    // The cast selects the const overload. Without it the call would resolve to this same function
    // and recurse without end.
    return Mutable(GetRequiredChildElement(static_cast<const tinyxml2::XMLNode*>(node), name));
}

const tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLNode* first, const std::string& name, bool recursive)
{
    for (const tinyxml2::XMLNode* node = first; node != nullptr; node = node->NextSibling()) {
        if (const tinyxml2::XMLElement* match = AsMatch(node, name))
            return match;
        if (recursive) {
            // The children are searched as a sibling list of their own, and a leaf ends the
            // recursion because its FirstChild is null. With siblings x (holding t) and t, a
            // search for t returns the inner one when recursive and the second sibling otherwise.
            if (const tinyxml2::XMLElement* inner = FindChildElement(node->FirstChild(), name, true))
                return inner;
        }
    }
    return nullptr;
}

const tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLNode* first, const std::string& name)
{
    return FindChildElement(first, name, false);
}

tinyxml2::XMLElement* FindChildElement(tinyxml2::XMLNode* first, const std::string& name, bool recursive)
{
    return Mutable(FindChildElement(static_cast<const tinyxml2::XMLNode*>(first), name, recursive));
}

tinyxml2::XMLElement* FindChildElement(tinyxml2::XMLNode* first, const std::string& name)
{
    return FindChildElement(first, name, false);
}

void CollectElements(const tinyxml2::XMLNode* node, const std::string& name,
                     std::vector<const tinyxml2::XMLElement*>& result)
{
    CheckParent(node);
    CollectBelow(node, name, result);
}

void CollectElements(tinyxml2::XMLNode* node, const std::string& name, std::vector<tinyxml2::XMLElement*>& result)
{
    // A vector of non-const pointers cannot be passed where one of const pointers is expected, so
    // the matches go through a temporary. A null node fails there, before the caller's vector is
    // touched.
    for (const tinyxml2::XMLElement* element : CollectElements(static_cast<const tinyxml2::XMLNode*>(node), name))
        result.push_back(Mutable(element));
}

std::vector<const tinyxml2::XMLElement*> CollectElements(const tinyxml2::XMLNode* node, const std::string& name)
{
    std::vector<const tinyxml2::XMLElement*> result;
    CollectElements(node, name, result);
    return result;
}

std::vector<tinyxml2::XMLElement*> CollectElements(tinyxml2::XMLNode* node, const std::string& name)
{
    std::vector<tinyxml2::XMLElement*> result;
    CollectElements(node, name, result);
    return result;
}

const tinyxml2::XMLElement* FindDescendantElement(const tinyxml2::XMLNode* node, const std::string& name)
{
    CheckParent(node);
    return FirstBelow(node, name);
}

tinyxml2::XMLElement* FindDescendantElement(tinyxml2::XMLNode* node, const std::string& name)
{
    return Mutable(FindDescendantElement(static_cast<const tinyxml2::XMLNode*>(node), name));
}

} // namespace Pal::Xml
