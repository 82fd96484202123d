// White list: the ASN.1 schema and the packer. What other areas include.
#pragma once

#include "whitelist/whitelist_asn1.h"
#include "whitelist/whitelist_packer.h"
