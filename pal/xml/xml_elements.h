#pragma once

#include <string>
#include <vector>

#include <tinyxml2.h>

// Lookups of elements by tag. A node is a document or an element; tags are
// compared exactly and case-sensitively.
namespace Pal::Xml {

// The node's first child element with that tag; fails with "Null pointer: "
// and the name when there is none.
tinyxml2::XMLElement* GetRequiredChildElement(tinyxml2::XMLNode* node, const char* name);
const tinyxml2::XMLElement* GetRequiredChildElement(const tinyxml2::XMLNode* node, const char* name);

// The first element with that tag among `first` and its following siblings;
// null when there is none or `first` is null. With `recursive`, each sibling
// that does not match is searched depth-first before the next one, so the
// result is the first match in document order.
tinyxml2::XMLElement* FindChildElement(tinyxml2::XMLNode* first, const std::string& name);
const tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLNode* first, const std::string& name);
tinyxml2::XMLElement* FindChildElement(tinyxml2::XMLNode* first, const std::string& name, bool recursive);
const tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLNode* first, const std::string& name, bool recursive);

// Every descendant of the node with that tag, in post-order: for each child,
// the matches inside it first, then the child itself. The node itself is
// never included. The filling forms append to the caller's vector.
std::vector<tinyxml2::XMLElement*> CollectElements(tinyxml2::XMLNode* node, const std::string& name);
std::vector<const tinyxml2::XMLElement*> CollectElements(const tinyxml2::XMLNode* node, const std::string& name);
void CollectElements(tinyxml2::XMLNode* node, const std::string& name, std::vector<tinyxml2::XMLElement*>& result);
void CollectElements(const tinyxml2::XMLNode* node, const std::string& name,
                     std::vector<const tinyxml2::XMLElement*>& result);

// The first entry of CollectElements (of nested matches the innermost), or
// null.
tinyxml2::XMLElement* FindDescendantElement(tinyxml2::XMLNode* node, const std::string& name);
const tinyxml2::XMLElement* FindDescendantElement(const tinyxml2::XMLNode* node, const std::string& name);

} // namespace Pal::Xml
