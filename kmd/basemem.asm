; BASEMEM.KMD - base memory: pattern tests over the conventional memory between the end of this
; module's image and the top of base memory that INT 12h reports. The memory is taken 4 KB at a
; time with interrupts off: saved, filled and read back with 0000h, FFFFh, 5555h, AAAAh and a
; pattern made from each word's address, then put back, so the shell, DOS and the modules
; loaded above keep their contents. A stuck or shorted bit reads back wrong at its address.
; The size INT 12h reports is also checked against the CMOS configuration (15h/16h); an
; extended BIOS data area just above it (0040:000Eh) accounts for a smaller INT 12h. The
; parity and I/O channel checks (port 61h bits 2 and 3) are off while the patterns are read, as
; in the AT's own power-on memory test: parity is the system board test's (SYSBOARD).
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 2
CHUNK_PARAS     equ 100h                ; 4 KB
CHUNK_WORDS     equ CHUNK_PARAS * 8
MAX_LINES       equ 8                   ; failed reads listed one by one; the rest are counted
SHELL_PARAS     equ 400h                ; the shell's data segment: statics and stack, 16 KB
BDA_EBDA        equ 0Eh                 ; 0040:000Eh: segment of the extended BIOS data area
PORT_B          equ 61h
CHECKS_OFF      equ 0Ch                 ; parity and I/O channel checks disabled (and reset)

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    in al, PORT_B
        and al, 0Fh
        mov [old_b], al
        or al, CHECKS_OFF
        out PORT_B, al
        mov word [bad_words], 0
        mov word [lines], 0
        mov word [tested_paras], 0
        call check_size

        ; The range: from the paragraph after our image to the top of base memory.
        int 12h
        cmp ax, 640
        jbe .top
        mov ax, 640
.top:   mov cl, 6
        shl ax, cl
        mov [top_seg], ax
        mov ax, cs
        add ax, (image_end - $$ + 15) / 16
        mov [first_seg], ax
        mov [chunk_seg], ax
        ; The shell's data, the work area and the stack are never touched, wherever they are.
        mov ax, [bp + KMD_WORKAREA]
        mov [protect], ax
        add ax, SHELL_PARAS
        mov [protect + 2], ax
        mov ax, [bp + KMD_SHELL_DS]
        mov [protect + 4], ax
        add ax, SHELL_PARAS
        mov [protect + 6], ax
        mov ax, ss
        mov [protect + 8], ax
        mov dx, sp
        shr dx, 4
        inc dx
        add ax, dx
        mov [protect + 10], ax

.chunk: mov ax, [chunk_seg]
        cmp ax, [top_seg]
        jae .summary
        mov cx, [top_seg]
        sub cx, ax
        cmp cx, CHUNK_PARAS
        jbe .len
        mov cx, CHUNK_PARAS
.len:   mov [chunk_paras], cx
        shl cx, 3
        mov [chunk_words], cx
        call protected
        jc .next
        call test_chunk
        mov ax, [chunk_paras]
        add [tested_paras], ax
.next:  mov ax, [chunk_paras]
        add [chunk_seg], ax
        jmp .chunk

.summary:
        mov ax, [bad_words]
        sub ax, [lines]
        jbe .range
        mov si, t_more
        call kmd_put
        call kmd_dec
        mov si, t_more2
        call kmd_put
.range: mov si, t_tested
        call kmd_put
        mov ax, [tested_paras]
        shr ax, 6
        call kmd_dec
        mov si, t_from
        call kmd_put
        mov ax, [first_seg]
        call put_seg
        mov si, t_to
        call kmd_put
        mov ax, [top_seg]
        call put_seg
        mov si, t_endh
        call kmd_put
        mov al, [old_b]                 ; the checks as they were, reset
        out PORT_B, al
        kmd_finish desc

; check_size: INT 12h against the base memory size the configuration holds, less an extended
; BIOS data area where the BIOS keeps one.
check_size:
        mov al, 16h
        call kmd_cmos_read
        mov ah, al
        mov al, 15h
        call kmd_cmos_read
        mov bx, ax
        int 12h
        cmp ax, bx
        je .ok
        jae .bad
        ; Less than configured by what the BIOS keeps in an extended data area at the top of
        ; base memory: its segment (0040:000Eh) begins just where INT 12h ends.
        push ax
        push cx
        push ds
        mov cl, 6
        shl ax, cl                      ; KB to paragraphs
        push word BDA_SEG
        pop ds
        cmp ax, [BDA_EBDA]
        pop ds
        pop cx
        pop ax
        je .ok
.bad:   mov si, t_size
        call kmd_error
        call kmd_dec
        mov si, t_size2
        call kmd_put
        mov ax, bx
        call kmd_dec
        mov si, t_size3
        call kmd_put
.ok:    ret

; protected: CF set when the chunk at chunk_seg overlaps one of the ranges in protect.
protected:
        mov si, protect
        mov cx, 3
.one:   lodsw                           ; AX = first paragraph, then DX = the end
        mov dx, [si]
        add si, 2
        mov bx, [chunk_seg]
        cmp bx, dx
        jae .clear
        add bx, [chunk_paras]
        cmp bx, ax
        jbe .clear
        stc
        ret
.clear: loop .one
        clc
        ret

; test_chunk: saves the chunk, runs every pattern over it and puts it back, interrupts off.
test_chunk:
        pushf
        cli
        push ds
        mov ds, [chunk_seg]
        xor si, si
        push cs
        pop es
        mov di, saved
        mov cx, [cs:chunk_words]
        rep movsw
        pop ds

        mov si, patterns
.pat:   lodsw
        call fill_check
        cmp si, patterns_end
        jb .pat
        call address_check

        mov es, [chunk_seg]
        xor di, di
        mov si, saved
        mov cx, [chunk_words]
        rep movsw
        popf
        ret

; fill_check: fills the chunk with the word AX and reads it back.
fill_check:
        push si
        mov es, [chunk_seg]
        xor di, di
        mov cx, [chunk_words]
        rep stosw
        xor di, di
        mov cx, [chunk_words]
.scan:  repe scasw
        je .done
        call bad_word
        jcxz .done
        jmp .scan
.done:  pop si
        ret

; address_check: each word gets its offset XOR the chunk's segment, then all are read back.
address_check:
        mov es, [chunk_seg]
        mov bx, [chunk_seg]
        xor di, di
        mov cx, [chunk_words]
.fill:  mov ax, di
        xor ax, bx
        stosw
        loop .fill
        xor di, di
        mov cx, [chunk_words]
.check: mov ax, di
        xor ax, bx
        scasw
        je .good
        call bad_word
.good:  loop .check
        ret

; bad_word: ES:DI-2 did not read back AX. Lists it while there is room, counts it always.
; Keeps AX, BX, CX, DI, ES.
bad_word:
        cmp word [bad_words], 0FFFFh
        je .count
        inc word [bad_words]
.count: cmp word [lines], MAX_LINES
        jae .ret
        inc word [lines]
        pusha
        mov bx, ax                      ; expected
        mov cx, [es:di - 2]             ; found
        mov si, t_bad
        call kmd_error
        ; linear address = chunk_seg * 16 + DI - 2, five digits
        mov ax, es
        mov dx, ax
        shr dx, 12
        shl ax, 4
        sub di, 2
        add ax, di
        adc dx, 0
        push ax
        mov ax, dx
        mov cx, 1
        call kmd_hex
        pop ax
        call kmd_hex16
        mov cx, [es:di]
        mov ax, bx
        call kmd_mismatch
        popa
        ret
.ret:   ret

; put_seg: the segment AX as a five-digit linear address.
put_seg:
        push ax
        push cx
        push ax
        shr ax, 12
        mov cx, 1
        call kmd_hex
        pop ax
        shl ax, 4
        call kmd_hex16
        pop cx
        pop ax
        ret

desc    db "BASE MEMORY PATTERNS UP TO THE TOP OF RAM", 0
t_bad   db "BASE MEMORY ERROR AT ", 0
t_endh  db "H", 13, 10, 0
t_more  db "BASE MEMORY: ", 0
t_more2 db " MORE FAILED READS NOT LISTED", 13, 10, 0
t_tested db "BASE MEMORY: ", 0
t_from  db " KB TESTED FROM ", 0
t_to    db "H UP TO ", 0
t_size  db "BASE MEMORY SIZE: BIOS (INT 12H) REPORTS ", 0
t_size2 db " KB, CMOS CONFIGURATION (15H/16H) SAYS ", 0
t_size3 db " KB", 13, 10, 0

patterns dw 0000h, 0FFFFh, 5555h, 0AAAAh
patterns_end:

first_seg   dw 0
top_seg     dw 0
chunk_seg   dw 0
chunk_paras dw 0
chunk_words dw 0
tested_paras dw 0
bad_words   dw 0
lines       dw 0
protect     times 6 dw 0        ; three ranges of paragraphs: first, end
old_b       db 0                ; port 61h bits 3-0 as the test found them

        kmd_library
saved   times CHUNK_WORDS dw 0
image_end:
