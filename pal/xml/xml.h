#pragma once

// The XML helper layer over tinyxml2: the only way the system reads or
// writes XML.
#include "pal/xml/xml_attributes.h"
#include "pal/xml/xml_document.h"
#include "pal/xml/xml_elements.h"
#include "pal/xml/xml_new_element.h"
