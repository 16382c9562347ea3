# sleevery-bench-scan: the catalogue side of bench/compare-scan.
add_executable(sleevery-bench-scan scan.cpp)
sleevery_target(sleevery-bench-scan)
target_link_libraries(sleevery-bench-scan PRIVATE sleevery_host_local)
