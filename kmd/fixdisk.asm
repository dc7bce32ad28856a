; FIXDISK.KMD - the fixed disk controller and each fixed disk the configuration lists, at the
; controller's task file (1F0h-1F7h, 3F6h): the controller's own diagnostic (its code in the
; error register) and its interrupt on IRQ 14; then for each drive the geometry its CMOS type
; promises (the table INT 41h or 46h points at) against what the drive answers: its last
; sector must be there, and nothing past the type's heads, sectors or cylinders; a seek test,
; each seek checked by a sector of the cylinder it was sent to and ten full strokes timed; a
; verify of every sector of every cylinder (a disk larger than a type 2 one in sets of
; cylinders, one set a pass); and a write-read-compare of each sector of a track of the
; diagnostic cylinder (the last, which the BIOS keeps out of what it offers; another head each
; pass), each sector put back as it was.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 10
MAX_LISTED      equ 10                  ; error lines listed; the rest are counted
MAX_SURFACE     equ 8                   ; the surface verify stops after these errors
WAIT_TICKS      equ 182                 ; a command ends within ten seconds
IRQ_TICKS       equ 5
STROKES         equ 10
PASS_SECTORS    equ 41820               ; a pass verifies at most this many: a type 2 disk, about 41 s
SLOW_STROKE_MS  equ 250                 ; a full seek slower than this is a fault

HD_DATA         equ 1F0h
HD_ERROR        equ 1F1h
HD_COUNT        equ 1F2h
HD_SECTOR       equ 1F3h
HD_CYL_LOW      equ 1F4h
HD_CYL_HIGH     equ 1F5h
HD_DRIVE_HEAD   equ 1F6h
HD_STATUS       equ 1F7h
HD_COMMAND      equ 1F7h
HD_CONTROL      equ 3F6h
BDA_HF_NUM      equ 75h
BDA_HF_INT      equ 8Eh

ST_BUSY         equ 80h
ST_READY        equ 40h
ST_WRITE_FAULT  equ 20h
ST_DRQ          equ 08h
ST_ERROR        equ 01h

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        inc word [passes]
        mov ax, MAX_LISTED
        call kmd_limit_begin
        push es
        push word BDA_SEG
        pop es
        mov al, [es:BDA_HF_NUM]
        pop es
        mov [count], al
        test al, al
        jz .done                        ; no fixed disk configured: nothing to test
        call diagnostic
        jc .done
        mov byte [drive], 0
.drive: call test_drive
        inc byte [drive]
        mov al, [drive]
        cmp al, [count]
        jb .drive
.done:  mov si, t_fixed
        mov di, t_more
        call kmd_limit_end
        kmd_finish desc

; --- the controller --------------------------------------------------------------------------

; diagnostic: execute drive diagnostic; 01h in the error register is a controller that passed.
; Its interrupt must reach the BIOS's INT 76h (0040:008Eh). CF when the controller failed.
diagnostic:
        mov byte [irq_ok], 0
        call hd_wait
        jc .ret
        call clear_int_flag
        mov al, 90h
        mov dx, HD_COMMAND
        out dx, al
        call hd_wait
        jc .ret
        mov dx, HD_ERROR
        in al, dx
        cmp al, 01h
        je .irq
        mov [error], al
        call kmd_limit
        jc .failed
        mov si, t_diag
        call kmd_error
        call kmd_hex8
        mov si, t_h_paren
        call kmd_put
        mov al, [error]
        mov si, diag_codes
        call name_of
        mov si, t_paren_end
        call kmd_put
.failed:
        stc
        ret
.irq:   push es
        push word BDA_SEG
        pop es
        mov bx, BDA_HF_INT
        mov al, 0FFh
        mov cx, IRQ_TICKS
        call kmd_wait_flag
        pop es
        jc .no_irq
        mov byte [irq_ok], 1
        clc
.ret:   ret
.no_irq:
        call kmd_limit
        jc .go_on
        in al, 0A1h
        test al, 40h
        jz .dead
        mov si, t_masked
        call kmd_error
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        jmp .go_on
.dead:  mov si, t_no_irq
        call kmd_error
.go_on: clc                             ; the rest is tested by polling the status
        ret

clear_int_flag:
        push es
        push word BDA_SEG
        pop es
        mov byte [es:BDA_HF_INT], 0
        pop es
        ret

; hd_wait: until the controller is not busy, at most ten seconds; while its interrupt works,
; halting until it comes. CF (reported) on a time-out.
hd_wait:
        push ax
        push dx
        push di
        push es
        push word BDA_SEG
        pop es
        call kmd_wait_begin
        mov dx, HD_STATUS
.look:  in al, dx
        test al, ST_BUSY
        jz .done
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jc .late
        cmp byte [irq_ok], 0
        je .look
        cli
        cmp byte [es:BDA_HF_INT], 0
        jne .flag
        sti
        hlt
        jmp .look
.flag:  sti
        mov byte [es:BDA_HF_INT], 0
        jmp .look
.done:  clc
        jmp .ret
.late:  call kmd_limit
        jc .fail
        mov si, t_busy
        call kmd_error
        in al, dx
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.fail:  stc
.ret:   pop es
        pop di
        pop dx
        pop ax
        ret

; command: the task file for drive [drive] from [cyl], [head], [sector], [n], then command AL.
command:
        push ax
        call hd_wait
        pop ax
        jc .ret
        push ax
        mov dx, HD_CONTROL
        mov al, 08h                     ; head select 3 reaches the drives
        out dx, al
        mov dx, HD_COUNT
        mov al, [n]
        out dx, al
        inc dx
        mov al, [sector]
        out dx, al
        inc dx
        mov ax, [cyl]
        out dx, al
        inc dx
        mov al, ah
        out dx, al
        inc dx
        mov al, [drive]
        shl al, 4
        or al, [head]
        or al, 0A0h
        out dx, al
        call clear_int_flag
        pop ax
        inc dx
        out dx, al
        clc
.ret:   ret

; finished: waits for the command's end; CF when it ended in an error (the status in [status],
; the error register in [error]).
finished:
        call hd_wait
        jc .ret
        mov dx, HD_STATUS
        in al, dx
        mov [status], al
        test al, ST_ERROR | ST_WRITE_FAULT
        jz .ok
        mov dx, HD_ERROR
        in al, dx
        mov [error], al
        stc
        ret
.ok:    mov byte [error], 0
        clc
.ret:   ret

; verify: [n] sectors from [cyl], [head], [sector], without retries (CF as for finished).
verify:
        mov al, 41h
        call command
        jc .ret
        call finished
.ret:   ret

; --- one drive -------------------------------------------------------------------------------

test_drive:
        mov al, 'C'
        add al, [drive]
        mov [t_letter], al
        call geometry
        jc .ret
        call initialize
        jc .ret
        mov byte [misplaced], 0
        call check_geometry
        jc .ret
        call seek_test
        jc .ret
        cmp byte [misplaced], 0
        jne .ret
        call surface
        call write_test
.ret:   call bios_state
        ret

; geometry: what the CMOS type promises: its number (CMOS 12h, or 19h/1Ah for types above 14)
; and its row, which the BIOS points INT 41h (drive 0) or 46h (drive 1) at.
geometry:
        mov al, 12h
        call kmd_cmos_read
        cmp byte [drive], 0
        jne .d
        shr al, 4
        mov ah, 19h
        jmp .type
.d:     and al, 0Fh
        mov ah, 1Ah
.type:  cmp al, 0Fh
        jne .have
        mov al, ah
        call kmd_cmos_read
.have:  mov [type], al
        push ds
        xor ax, ax
        mov ds, ax
        mov si, 41h * 4
        cmp byte [cs:drive], 0
        je .vec
        mov si, 46h * 4
.vec:   lds si, [si]
        mov ax, [si]
        mov [cs:cylinders], ax
        mov al, [si + 2]
        mov [cs:heads], al
        mov al, [si + 8]
        mov [cs:control], al
        mov al, [si + 14]
        mov [cs:sectors], al
        pop ds
        mov ax, [cylinders]
        dec ax
        mov [last], ax
        cmp word [cylinders], 0
        je .none
        cmp byte [heads], 0
        je .none
        cmp byte [sectors], 0
        je .none
        clc
        ret
.none:  call kmd_limit
        jc .fail
        mov si, t_type
        call drive_error
        mov al, [type]
        xor ah, ah
        call kmd_dec
        mov si, t_no_row
        call kmd_put
.fail:  stc
        ret

; initialize: the drive parameters (sectors per track, heads) as the type gives them, then a
; restore to track 0. CF (reported) on failure.
initialize:
        mov al, [sectors]
        mov [n], al
        mov al, [heads]
        dec al
        mov [head], al
        mov word [cyl], 0
        mov byte [sector], 1
        mov al, 91h
        call command
        jc .ret
        call finished
        jc .bad
        mov byte [head], 0
        mov al, 10h
        call command
        jc .ret
        call finished
        jnc .ret
.bad:   call kmd_limit
        jc .fail
        mov si, t_init
        call drive_error
        call status_error
.fail:  stc
.ret:   ret

; check_geometry: the type's last sector answers; nothing answers past its heads, sectors or
; cylinders. CF when the drive and the type do not agree (the rest is not tested).
check_geometry:
        mov ax, [last]
        mov [cyl], ax
        mov al, [heads]
        dec al
        mov [head], al
        mov al, [sectors]
        mov [sector], al
        mov byte [n], 1
        call verify
        jnc .past
        call kmd_limit
        jc .stop
        mov si, t_nothing
        call drive_error
        call promise
        mov si, t_no_sector
        call kmd_put
        call place
        mov si, t_space
        call kmd_put
        call status_error
.stop:  stc
        ret
.past:  ; One past each bound must not answer.
        mov word [cyl], 0
        mov al, [heads]
        cmp al, 16
        jae .sectors
        mov [head], al
        mov byte [sector], 1
        call verify
        jnc .larger
.sectors:
        mov byte [head], 0
        mov al, [sectors]
        cmp al, 63
        jae .cylinders
        inc al
        mov [sector], al
        call verify
        jnc .larger
.cylinders:
        mov ax, [cylinders]
        cmp ax, 1024
        jae .agree
        mov [cyl], ax
        mov byte [sector], 1
        call verify
        jc .agree
.larger:
        call kmd_limit
        jc .stop
        mov si, t_answers
        call drive_error
        call place
        mov si, t_beyond
        call kmd_put
        call promise
        mov si, t_larger
        call kmd_put
        stc
        ret
.agree: clc
        ret

; promise: "CMOS TYPE t (c CYLINDERS, h HEADS, s SECTORS A TRACK)"
promise:
        mov si, t_type
        call kmd_put
        mov al, [type]
        xor ah, ah
        call kmd_dec
        mov si, t_open
        call kmd_put
        mov ax, [cylinders]
        call kmd_dec
        mov si, t_cylinders
        call kmd_put
        mov al, [heads]
        xor ah, ah
        call kmd_dec
        mov si, t_heads
        call kmd_put
        mov al, [sectors]
        xor ah, ah
        call kmd_dec
        mov si, t_sectors
        call kmd_put
        ret

; place: "CYLINDER c HEAD h SECTOR s" of [cyl], [head], [sector].
place:  mov si, t_cylinder
        call kmd_put
        mov ax, [cyl]
        call kmd_dec
        mov si, t_head
        call kmd_put
        mov al, [head]
        xor ah, ah
        call kmd_dec
        mov si, t_sector
        call kmd_put
        mov al, [sector]
        xor ah, ah
        call kmd_dec
        ret

; status_error: "(STATUS xxH, ERROR REGISTER xxH: name)" and the line end.
status_error:
        mov si, t_status
        call kmd_put
        mov al, [status]
        call kmd_hex8
        mov si, t_error_reg
        call kmd_put
        mov al, [error]
        call kmd_hex8
        mov si, t_h_colon
        call kmd_put
        test byte [status], ST_WRITE_FAULT
        jz .named
        mov si, t_write_fault
        call kmd_put
        jmp .end
.named: mov al, [error]
        mov si, error_bits
        call name_of_bit
.end:   mov si, t_paren_end
        call kmd_put
        ret

; --- seeks -----------------------------------------------------------------------------------

; seek_test: a restore, then the last cylinder, the first, the middle, the second and the last
; but one, each checked by a sector of that cylinder; then ten full strokes timed.
seek_test:
        mov si, stops
.stop:  lodsw
        cmp ax, 0FFFEh
        je .timed
        cmp ax, 0FFFFh
        jne .mid
        mov ax, [last]
        jmp .go
.mid:   cmp ax, 0FFFDh
        jne .next_last
        mov ax, [cylinders]
        shr ax, 1
        jmp .go
.next_last:
        cmp ax, 0FFFCh
        jne .go
        mov ax, [last]
        dec ax
.go:    push si
        call seek_checked
        pop si
        jc .ret
        jmp .stop
.timed: call timed_strokes
        clc                             ; slow seeks are reported; the rest goes on
.ret:   ret

stops   dw 0FFFFh, 0, 0FFFDh, 1, 0FFFCh, 0FFFEh  ; FFFFh last, FFFDh middle, FFFCh last but one

; seek: the heads to cylinder AX. CF (reported) when the seek fails or does not end.
seek:   mov [cyl], ax
        mov byte [head], 0
        mov al, 70h
        call command
        jc .ret
        call finished
        jnc .ret
        call kmd_limit
        jc .fail
        mov si, t_seek_failed
        call drive_error
        mov ax, [cyl]
        call kmd_dec
        mov si, t_space
        call kmd_put
        call status_error
.fail:  stc
.ret:   ret

; seek_checked: a seek, then the first sector of that cylinder must be found there.
seek_checked:
        call seek
        jc .ret
        mov byte [sector], 1
        mov byte [n], 1
        call verify
        jnc .ret
        mov byte [misplaced], 1
        call kmd_limit
        jc .ok
        mov si, t_seek_error
        call drive_error
        mov ax, [cyl]
        call kmd_dec
        mov si, t_not_found
        call kmd_put
        call status_error
.ok:    clc
.ret:   ret

timed_strokes:
        mov ax, 0
        call seek
        jc .ret
        call kmd_ticks_now
        mov [stroke_t0], ax
        mov [stroke_t0 + 2], dx
        mov cx, STROKES
.one:   push cx
        mov ax, [last]
        test cx, 1
        jz .go
        xor ax, ax
.go:    call seek
        pop cx
        jc .ret
        loop .one
        mov ax, [stroke_t0]
        mov dx, [stroke_t0 + 2]
        call kmd_ticks_since
        mov bx, 55
        mul bx
        mov [took_ms], ax
        cmp ax, STROKES * SLOW_STROKE_MS
        jbe .ret
        call kmd_limit
        jc .ret
        mov si, t_slow
        call drive_error
        mov ax, [took_ms]
        call kmd_dec
        mov si, t_ms
        call kmd_put
.ret:   ret

; --- the surface -----------------------------------------------------------------------------

; surface_set: the cylinders this pass verifies: all of them when the drive's share of the
; pass (PASS_SECTORS over the drives) holds them, else a set of neighbouring cylinders, the
; next set with each pass, so that the passes cover the disk in turn.
surface_set:
        mov al, [sectors]
        mul byte [heads]
        mov bx, ax                      ; sectors a cylinder
        mov ax, PASS_SECTORS
        xor dx, dx
        mov cl, [count]
        xor ch, ch
        div cx                          ; the drive's share
        xor dx, dx
        div bx
        test ax, ax
        jnz .size
        inc ax
.size:  mov [set_size], ax              ; cylinders a set
        mov cx, ax
        mov ax, [cylinders]
        add ax, cx
        dec ax
        xor dx, dx
        div cx                          ; sets: cylinders / set size, rounded up
        mov bx, ax
        mov ax, [passes]
        dec ax
        xor dx, dx
        div bx
        mov ax, dx                      ; this pass's set: (passes - 1) mod sets
        mul word [set_size]
        mov [set_first], ax
        add ax, [set_size]
        cmp ax, [cylinders]
        jbe .end
        mov ax, [cylinders]
.end:   mov [set_end], ax
        ret

; surface: every sector of this pass's cylinders verified, a cylinder at a time (a track at
; a time when a cylinder has more than 256 sectors), with the controller's retries; after an
; error the rest of the cylinder is verified on from the sector after it.
surface:
        call surface_set
        mov byte [surface_errors], 0
        mov ax, [set_first]
        mov [cyl], ax
.cyl:   mov byte [head], 0
.track: mov byte [sector], 1
        mov al, [sectors]
        mov bl, [heads]
        mul bl                          ; a cylinder's sectors
        cmp ax, 256
        jbe .whole
        mov al, [sectors]               ; a track at a time
        jmp .count
.whole: mov byte [head], 0
.count: mov [n], al                     ; 256 is 0 to the controller
.again: mov al, 40h
        call command
        jc .ret
        call finished
        jnc .next
        ; The task file names the sector that failed and how many were left.
        call read_place
        call kmd_limit
        jc .counted
        mov si, t_surface
        call drive_error
        mov al, [error]
        mov si, error_bits
        call name_of_bit
        mov si, t_at
        call kmd_put
        call place
        mov si, t_paren_error
        call kmd_put
        mov al, [error]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.counted:
        inc byte [surface_errors]
        cmp byte [surface_errors], MAX_SURFACE
        jb .resume
        call kmd_limit
        jc .ret
        mov si, t_stopped
        call drive_error
        ret
.resume:
        test byte [error], 10h          ; an ID not found: the rest of the track is not tried
        jnz .next
        dec byte [n]
        jz .next
        inc byte [sector]
        mov al, [sector]
        cmp al, [sectors]
        jbe .again
        mov byte [sector], 1            ; the next head of a whole cylinder
        inc byte [head]
        jmp .again
.next:  mov al, [sectors]
        mov bl, [heads]
        mul bl
        cmp ax, 256
        jbe .next_cyl
        inc byte [head]
        mov al, [head]
        cmp al, [heads]
        jb .track
.next_cyl:
        inc word [cyl]
        mov ax, [cyl]
        cmp ax, [set_end]
        jb .cyl
.ret:   ret

; read_place: [cyl], [head], [sector], [n] from the task file.
read_place:
        mov dx, HD_COUNT
        in al, dx
        mov [n], al
        inc dx
        in al, dx
        mov [sector], al
        inc dx
        in al, dx
        mov ah, 0
        mov [cyl], ax
        inc dx
        in al, dx
        and al, 03h
        mov [cyl + 1], al
        inc dx
        in al, dx
        and al, 0Fh
        mov [head], al
        ret

; --- the diagnostic cylinder -----------------------------------------------------------------

; write_test: each sector of a track of the last cylinder (another head with each pass) read
; and kept, written with a pattern, read back and compared, and written back as it was. A
; write that fails ends the test.
write_test:
        mov ax, [last]
        mov [cyl], ax
        mov ax, [passes]
        dec ax
        div byte [heads]
        mov [head], ah                  ; (passes - 1) mod heads
        mov byte [sector], 1
.sector:
        mov di, saved
        call read_sector
        jc .next                        ; reported; nothing to put back
        call fill_pattern
        mov si, pattern
        call write_sector
        jc .put_back
        mov di, check
        call read_sector
        jc .put_back
        call compare
.put_back:
        mov si, saved
        call write_sector
        jnc .next
        call kmd_limit
        jc .ret
        mov si, t_not_back
        call drive_error
        call place
        mov si, t_crlf
        call kmd_put
        ret
.next:  cmp byte [write_failed], 0
        jne .ret
        inc byte [sector]
        mov al, [sector]
        cmp al, [sectors]
        jbe .sector
.ret:   mov byte [write_failed], 0
        ret

; read_sector: sector [cyl], [head], [sector] into CS:DI. CF (reported) on an error.
read_sector:
        mov byte [n], 1
        mov al, 20h
        call command
        jc .ret
        call finished
        jc .bad
        test byte [status], ST_DRQ
        jz .bad
        push es
        push cs
        pop es
        mov cx, 256
        mov dx, HD_DATA
        rep insw
        pop es
        clc
.ret:   ret
.bad:   call kmd_limit
        jc .fail
        mov si, t_read_error
        call drive_error
        call place
        mov si, t_space
        call kmd_put
        call status_error
.fail:  stc
        ret

; write_sector: CS:SI to sector [cyl], [head], [sector]. CF (reported) on an error.
write_sector:
        mov byte [n], 1
        mov al, 30h
        call command
        jc .ret
        call hd_wait
        jc .ret
        mov dx, HD_STATUS
        in al, dx
        test al, ST_DRQ
        jz .bad
        mov cx, 256
        mov dx, HD_DATA
        rep outsw
        call finished
        jnc .ret
.bad:   mov byte [write_failed], 1
        call kmd_limit
        jc .fail
        mov si, t_write_error
        call drive_error
        call place
        mov si, t_space
        call kmd_put
        call status_error
.fail:  stc
.ret:   ret

; The pattern of a sector: its bytes mix their offset, the sector's place and the pass.
fill_pattern:
        mov di, pattern
        xor cx, cx
.next:  mov al, cl
        xor al, ch
        add al, [sector]
        xor al, [head]
        add al, byte [passes]
        xor al, 0A5h
        mov [di], al
        inc di
        inc cx
        cmp cx, 512
        jb .next
        ret

compare:
        push es
        push cs
        pop es
        mov si, pattern
        mov di, check
        mov cx, 512
        repe cmpsb
        pop es
        je .ret
        call kmd_limit
        jc .ret
        mov al, [si - 1]
        mov [wrote], al
        mov al, [di - 1]
        mov [read_back], al
        mov ax, si
        sub ax, pattern + 1
        mov [offset], ax
        mov si, t_compare
        call drive_error
        call place
        mov si, t_byte
        call kmd_put
        mov ax, [offset]
        call kmd_dec
        mov si, t_wrote
        call kmd_put
        mov al, [wrote]
        call kmd_hex8
        mov si, t_read
        call kmd_put
        mov al, [read_back]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   ret

; bios_state: the fixed disk register and the drive parameters as the BIOS keeps them.
bios_state:
        mov dx, HD_CONTROL
        mov al, [control]
        and al, 08h
        out dx, al
        call clear_int_flag
        ret

; --- texts -----------------------------------------------------------------------------------

; drive_error: counts an error and starts its line: "FIXED DISK C: " and the text at SI.
drive_error:
        push si
        mov si, t_drive
        call kmd_error
        pop si
        call kmd_put
        ret

; name_of: the name of code AL in the table at SI (a code byte and its text, ending with 00h).
name_of:
.next:  cmp byte [si], 0
        je name_found
        cmp al, [si]
        je name_found
        call name_skip
        jmp .next

; name_of_bit: the name of the highest error register bit of AL named in the table at SI (a
; bit and its text, ending with 00h).
name_of_bit:
.next:  cmp byte [si], 0
        je name_found
        test al, [si]
        jnz name_found
        call name_skip
        jmp .next

name_found:
        inc si
        call kmd_put
        ret

; name_skip: SI from a table entry to the next one.
name_skip:
        inc si
.text:  cmp byte [si], 0
        je .end
        inc si
        jmp .text
.end:   inc si
        ret

desc    db "FIXED DISK CONTROLLER, DRIVES, SEEKS AND SURFACE", 0
t_fixed db "FIXED DISK: ", 0
t_more  db " MORE ERRORS NOT LISTED", 13, 10, 0
t_diag  db "FIXED DISK CONTROLLER DIAGNOSTIC FAILED: ERROR REGISTER ", 0
t_h_paren db "H (", 0
t_paren_end db ")", 13, 10, 0
t_masked db "FIXED DISK CONTROLLER INTERRUPT IRQ 14 IS MASKED (PORT 0A1H IS ", 0
t_endh  db "H)", 13, 10, 0
t_no_irq db "FIXED DISK CONTROLLER INTERRUPT (IRQ 14) DOES NOT COME: 0040:008EH STAYS 00H AFTER ITS DIAGNOSTIC", 13, 10, 0
t_busy  db "FIXED DISK CONTROLLER STAYS BUSY (STATUS ", 0
t_drive db "FIXED DISK "
t_letter db "C: ", 0
t_init  db "INITIALIZE AND RESTORE FAILED ", 0
t_nothing db 0
t_type  db "CMOS TYPE ", 0
t_open  db " (", 0
t_cylinders db " CYLINDERS, ", 0
t_heads db " HEADS, ", 0
t_sectors db " SECTORS A TRACK)", 0
t_no_sector db " DOES NOT FIT THE DRIVE: IT HAS NO ", 0
t_space db " ", 0
t_answers db "THE DRIVE ANSWERS AT ", 0
t_beyond db ", PAST ", 0
t_larger db ": THE DRIVE IS LARGER THAN ITS TYPE", 13, 10, 0
t_no_row db " HAS NO GEOMETRY IN THE BIOS'S TABLE (INT 41H/46H)", 13, 10, 0
t_cylinder db "CYLINDER ", 0
t_head  db " HEAD ", 0
t_sector db " SECTOR ", 0
t_status db "(STATUS ", 0
t_error_reg db "H, ERROR REGISTER ", 0
t_h_colon db "H: ", 0
t_write_fault db "WRITE FAULT", 0
t_seek_failed db "SEEK TO CYLINDER ", 0
t_seek_error db "SEEK ERROR: AFTER A SEEK TO CYLINDER ", 0
t_not_found db " ITS FIRST SECTOR IS NOT FOUND ", 0
t_slow  db "SEEKS TOO SLOW: TEN FULL STROKES TOOK ", 0
t_ms    db " MS", 13, 10, 0
t_surface equ t_nothing
t_at    db " AT ", 0
t_paren_error db " (ERROR REGISTER ", 0
t_stopped db "THE SURFACE VERIFY STOPPED AFTER 8 ERRORS", 13, 10, 0
t_not_back db "THE WRITE TEST COULD NOT PUT BACK ", 0
t_crlf  db 13, 10, 0
t_read_error db "READ ERROR AT ", 0
t_write_error db "WRITE ERROR AT ", 0
t_compare db "WRITE-READ COMPARE FAILED AT ", 0
t_byte  db " BYTE ", 0
t_wrote db ": WROTE ", 0
t_read  db "H, READ ", 0

diag_codes:
        db 02h, "FORMATTER DEVICE ERROR", 0
        db 03h, "SECTOR BUFFER ERROR", 0
        db 04h, "ECC CIRCUITRY ERROR", 0
        db 05h, "CONTROLLING MICROPROCESSOR ERROR", 0
        db 00h, "UNKNOWN CODE", 0

error_bits:
        db 80h, "BAD BLOCK", 0
        db 40h, "UNCORRECTABLE DATA ERROR", 0
        db 10h, "ID NOT FOUND", 0
        db 04h, "COMMAND ABORTED", 0
        db 02h, "TRACK 0 NOT FOUND", 0
        db 01h, "ADDRESS MARK NOT FOUND", 0
        db 00h, "ERROR", 0

count       db 0
drive       db 0
type        db 0
irq_ok      db 0
misplaced   db 0
surface_errors db 0
write_failed db 0
heads       db 0
sectors     db 0
control     db 0
head        db 0
sector      db 0
n           db 0
status      db 0
error       db 0
wrote       db 0
read_back   db 0
cylinders   dw 0
last        dw 0
cyl         dw 0
offset      dw 0
took_ms     dw 0
passes      dw 0
set_size    dw 0
set_first   dw 0
set_end     dw 0
stroke_t0   dd 0
saved       times 512 db 0
pattern     times 512 db 0
check       times 512 db 0

        kmd_library
