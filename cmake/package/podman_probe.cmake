# Whether podman can build the container image here:
#   korvanex_podman_probe(<podman> <work folder> <result variable> <reason variable>)
# `podman info` is not enough: a podman that answers it may still fail to
# build (in a chroot whose root is not a mount point, every build stops with
# "remount /, flags: 0x44000: invalid argument"). So the probe builds a tiny
# image FROM scratch, with a COPY, as the package build does, in storage of
# its own that it removes again. <result> is ON or OFF; <reason> says why not.
# The image's manifests are written with jq (KORVANEX_JQ), which it needs too.
#
# podman never touches the machine's storage: its images, lock, network
# folder and copies are in the work folder, its run-time state in a
# temporary one. Its blob-info cache, run by another user than root, goes to
# XDG_DATA_HOME, in the work folder; as root, to /var/lib/containers/cache,
# which no option moves: the probe then runs in a mount namespace of its own
# with a tmpfs there, and where none can be made, podman is not run at all.
function(korvanex_podman_probe podman work result reason)
  set(${result} OFF PARENT_SCOPE)
  if(NOT podman)
    set(${reason} "podman is not installed" PARENT_SCOPE)
    return()
  endif()
  find_program(KORVANEX_JQ jq)
  if(NOT KORVANEX_JQ)
    set(${reason} "jq is not installed (Debian package jq); it writes the image's manifests" PARENT_SCOPE)
    return()
  endif()
  set(private)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(uid STREQUAL "0")
    execute_process(COMMAND unshare --mount --propagation private true
                    RESULT_VARIABLE unshare_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT unshare_status EQUAL 0)
      string(CONCAT why "podman, run as root, writes its blob-info cache in /var/lib/containers, which no option "
                        "moves, and no mount namespace of its own (unshare --mount) can be made here to keep it "
                        "off the machine")
      set(${reason} "${why}" PARENT_SCOPE)
      return()
    endif()
    file(MAKE_DIRECTORY /var/lib/containers)
    set(private unshare --mount --propagation private sh -c
                "mount -t tmpfs -o size=16m,mode=700 korvanex-podman-cache /var/lib/containers && exec \"$0\" \"$@\"")
  endif()
  string(RANDOM LENGTH 8 id)
  # Run-time state and the lock live in a short path of their own.
  set(runroot /tmp/korvanex-podman-probe-${id})
  set(root ${work}/podman-probe)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/context ${root}/tmp ${runroot})
  file(WRITE ${root}/context/probe "probe\n")
  file(WRITE ${root}/context/Containerfile "FROM scratch\nCOPY probe /probe\n")
  file(WRITE ${root}/containers.conf
       "[engine]\nlock_type = \"file\"\ntmp_dir = \"${runroot}/tmp\"\nimage_copy_tmp_dir = \"${root}/tmp\"\n"
       "events_logger = \"none\"\n[network]\nnetwork_config_dir = \"${root}/networks\"\n")
  execute_process(COMMAND ${private} ${CMAKE_COMMAND} -E env CONTAINERS_CONF=${root}/containers.conf TMPDIR=${root}/tmp
                          XDG_DATA_HOME=${root}/data
                          ${podman} --root ${root}/storage --runroot ${runroot} --storage-driver vfs
                          build --quiet --network none -t localhost/korvanex-podman-probe:1 ${root}/context
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error TIMEOUT 120)
  file(REMOVE_RECURSE ${root} ${runroot})
  if(status EQUAL 0)
    set(${result} ON PARENT_SCOPE)
    set(${reason} "" PARENT_SCOPE)
  else()
    string(STRIP "${error}" error)
    string(REGEX REPLACE "\n" " " error "${error}")
    set(${reason} "podman cannot build an image here (${status}): ${error}" PARENT_SCOPE)
  endif()
endfunction()
