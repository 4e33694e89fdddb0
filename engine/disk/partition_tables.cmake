# Partition-table schemes, the header and backup files and the partition image writer.
target_sources(kv_engine PRIVATE
  crc32.cpp
  gpt_check.cpp
  gpt_guid.cpp
  gpt_read.cpp
  gpt_types.cpp
  header_file.cpp
  image_writer.cpp
  large_file.cpp
  pc_table_layout.cpp
  pc_table_read.cpp
  pc_table_types.cpp
  simple_layout.cpp
)

add_library(kv_table_test_util STATIC table_test_util.cpp)
target_link_libraries(kv_table_test_util PUBLIC kv_test_disk)

korvalen_test(engine_gpt_test
  SOURCES gpt_read_test.cpp
  LIBS kv_table_test_util)

korvalen_test(engine_pc_table_test
  SOURCES pc_table_read_test.cpp
  LIBS kv_table_test_util)

korvalen_test(engine_pc_layout_test
  SOURCES pc_table_layout_test.cpp
  LIBS kv_table_test_util)

korvalen_test(engine_scheme_test
  SOURCES humax_xbox_test.cpp partition_schemes_test.cpp
  LIBS kv_table_test_util)

korvalen_test(engine_header_file_test
  SOURCES header_file_test.cpp
  LIBS kv_table_test_util)

korvalen_test(engine_image_writer_test
  SOURCES image_writer_test.cpp
  LIBS kv_table_test_util)


add_subdirectory(fuzz)

korvalen_fixture(table_images SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_table_images.sh)
korvalen_test(engine_table_images_test
  SOURCES partition_tables_fixture_test.cpp
  LIBS kv_table_test_util
  FIXTURES table_images)
