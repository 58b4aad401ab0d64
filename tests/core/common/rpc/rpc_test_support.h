#pragma once

#include "pal/xml/xml.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <tinyxml2.h>

namespace RpcTest {

// One message element to write fields on, printed as the control channel
// prints it.
class Written {
public:
    Written() : element_(document_.NewElement("m")) { document_.InsertEndChild(element_); }

    tinyxml2::XMLElement* Element() { return element_; }
    std::string Text() const { return Pal::Xml::NodeToString(element_); }

private:
    tinyxml2::XMLDocument document_;
    tinyxml2::XMLElement* element_;
};

// A received element, parsed from its text; the element lives as long as
// the object.
class Received {
public:
    explicit Received(const std::string& xml) : document_(std::make_unique<tinyxml2::XMLDocument>())
    {
        if (document_->Parse(xml.c_str()) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error("test XML does not parse: " + xml);
    }
    // Parses what was written.
    explicit Received(const Written& written) : Received(written.Text()) {}

    const tinyxml2::XMLElement* Element() const { return document_->RootElement(); }

private:
    std::unique_ptr<tinyxml2::XMLDocument> document_;
};

} // namespace RpcTest
