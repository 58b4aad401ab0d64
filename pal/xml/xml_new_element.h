#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <string>

#include <tinyxml2.h>

namespace Pal::Xml {

// Builds one element and links it into the tree when the scope ends, as the
// last child of its parent (or of the document). Children are therefore
// complete before they join their parent, and siblings appear in the order in
// which their scopes end. Use it only as a local variable.
class XmlNewElement : private Pal::NonCopyable {
public:
    // Fails for a null or empty tag and for a null document or parent.
    XmlNewElement(tinyxml2::XMLDocument* document, const char* tag);
    XmlNewElement(tinyxml2::XMLDocument* document, const std::string& tag);
    XmlNewElement(tinyxml2::XMLElement* parent, const char* tag);
    XmlNewElement(tinyxml2::XMLElement* parent, const std::string& tag);
    ~XmlNewElement();

    // The new element, still unlinked: set attributes on it and use it as
    // the parent of nested scopes.
    tinyxml2::XMLElement* Element() const { return element_; }

private:
    tinyxml2::XMLNode* container_ = nullptr; // the document or the parent element
    tinyxml2::XMLElement* element_ = nullptr;
};

} // namespace Pal::Xml
