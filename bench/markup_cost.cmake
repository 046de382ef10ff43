# Processor seconds per MiB of answers of empty elements or repeated attributes, with a sound
# answer's lists and with the lists just below the bounds the reader keeps on them.
add_executable(markup_cost markup_cost.cpp)
zr_warnings(markup_cost)
target_link_libraries(markup_cost PRIVATE zr_netscan_schema)
