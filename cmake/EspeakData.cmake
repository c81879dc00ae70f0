# qb_embed_espeak_data(<target>): packs the espeak-ng data directory of the build machine (the one
# `espeak-ng --version` names) as a bzip2-compressed tar whose entries sit under
# "espeak-ng-data/", and assembles it into <target> with .incbin: the symbols
# `qb_espeak_ng_data_archive` (the bytes) and `qb_espeak_ng_data_archive_size` (a 64-bit count).
# The archive is reproducible: sorted names, fixed times and owners.
function(qb_embed_espeak_data target)
  find_program(QB_ESPEAK_NG espeak-ng REQUIRED)
  execute_process(COMMAND ${QB_ESPEAK_NG} --version OUTPUT_VARIABLE version_text COMMAND_ERROR_IS_FATAL ANY)
  if(NOT version_text MATCHES "Data at: ([^\n]+)")
    message(FATAL_ERROR "espeak-ng --version names no data directory: ${version_text}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" data_dir)
  get_filename_component(data_parent ${data_dir} DIRECTORY)
  get_filename_component(data_name ${data_dir} NAME)
  file(GLOB_RECURSE data_files CONFIGURE_DEPENDS ${data_dir}/*)

  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  set(archive ${out_dir}/espeak-ng-data.tar.bz2)
  add_custom_command(OUTPUT ${archive}
    COMMAND tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner --format=gnu
            "--transform=s,^${data_name},espeak-ng-data," -cjf ${archive} -C ${data_parent} ${data_name}
    DEPENDS ${data_files}
    COMMENT "Packing the espeak-ng data set")
  add_custom_target(qb_espeak_data_archive DEPENDS ${archive})

  set(assembly ${out_dir}/espeak_ng_data_archive.S)
  file(CONFIGURE OUTPUT ${assembly} CONTENT
"  .section .rodata
  .global qb_espeak_ng_data_archive
  .type qb_espeak_ng_data_archive, @object
  .balign 16
qb_espeak_ng_data_archive:
  .incbin \"${archive}\"
qb_espeak_ng_data_archive_end:
  .global qb_espeak_ng_data_archive_size
  .type qb_espeak_ng_data_archive_size, @object
  .balign 8
qb_espeak_ng_data_archive_size:
  .quad qb_espeak_ng_data_archive_end - qb_espeak_ng_data_archive
  .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${assembly} PROPERTIES OBJECT_DEPENDS ${archive})
  target_sources(${target} PRIVATE ${assembly})
  add_dependencies(${target} qb_espeak_data_archive)
endfunction()
