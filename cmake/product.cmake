# The product's name, publisher texts and version: the one place every deliverable's version
# block and manifest take them from.
set(KORVALEN_PRODUCT_NAME "Korvalen")
set(KORVALEN_COMPANY "Korvalen developers")
set(KORVALEN_COPYRIGHT "Copyright (C) Korvalen developers, GPL-2.0-or-later")
set(KORVALEN_COMMENTS "Recovers lost data and looks after disks")
set(KORVALEN_VERSION "1.0.0.0")
