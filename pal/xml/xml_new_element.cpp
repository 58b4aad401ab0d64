/*
 * Allocates an element from its document on construction and links it in on destruction. In
 * between, the element belongs to the document's memory but has no place in the tree, so the
 * container must outlive this object.
 */
#include "pal/xml/xml_new_element.h"

#include "pal/diagnostics/exception.h"

namespace Pal::Xml {

namespace {

void CheckTag(const char* tag)
{
    if (tag == nullptr || *tag == '\0') {
        auto m = Pal::MessageStream();
        m << "Must supply an XML tag name";
        Pal::ThrowRuntimeException(m);
    }
}

tinyxml2::XMLElement* CreateElement(tinyxml2::XMLDocument* document, const char* tag)
{
    tinyxml2::XMLElement* element = document->NewElement(tag);
    if (element == nullptr) {
        auto m = Pal::MessageStream();
        m << "Could not create new XML element for " << tag;
        Pal::ThrowRuntimeException(m);
    }
    return element;
}

} // namespace

XmlNewElement::XmlNewElement(tinyxml2::XMLDocument* document, const char* tag)
    : container_(document)
{
    CheckTag(tag);
    Pal::ThrowIfNull(document, "document");
    element_ = CreateElement(document, tag);
}

XmlNewElement::XmlNewElement(tinyxml2::XMLDocument* document, const std::string& tag)
    : XmlNewElement(document, tag.c_str())
{
}

XmlNewElement::XmlNewElement(tinyxml2::XMLElement* parent, const char* tag)
    : container_(parent)
{
    CheckTag(tag);
    Pal::ThrowIfNull(parent, "parent");
    // The element has to come from the parent's own document, because tinyxml2 refuses to insert a
    // node that another document created.
    element_ = CreateElement(parent->GetDocument(), tag);
}

XmlNewElement::XmlNewElement(tinyxml2::XMLElement* parent, const std::string& tag)
    : XmlNewElement(parent, tag.c_str())
{
}

XmlNewElement::~XmlNewElement()
{
    // This also runs while an exception unwinds the scope, so a partly built element is linked as
    // well.
    container_->InsertEndChild(element_);
}

} // namespace Pal::Xml
