# The fuzz targets: <name>_fuzzer.cpp each, with corpus/<name> and fixtures/<name>.
set(VITREL_FUZZ_TARGETS region_scan blit resample progress_caption go)
